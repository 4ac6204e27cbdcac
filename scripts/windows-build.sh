#!/usr/bin/env bash
# Builds MirvaneFG.exe for Windows and smoke-tests it under Wine, from a clean clone:
#
#   bash scripts/windows-build.sh
#
# 1. installs the Debian packages the build and the test need, if any is missing;
# 2. cross-compiles with mingw-w64 (the `windows` preset, into build-windows/), failing on any
#    warning of the configure or build step;
# 3. runs tests/wine/smoke.sh on the result (its Wine prefix, build-windows/wineprefix, is created
#    once and reused by later runs).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "${repo}"

packages=(g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth)
missing=()
for package in "${packages[@]}"; do
    if [[ "$(dpkg-query -W -f='${Status}' "${package}" 2>/dev/null)" != "install ok installed" ]]; then
        missing+=("${package}")
    fi
done
if ((${#missing[@]})); then
    echo "windows-build: installing ${missing[*]}"
    sudo=()
    if ((EUID != 0)); then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

build_dir="${repo}/build-windows"
mkdir -p "${build_dir}"
output="${build_dir}/build-output.txt"
# The configure output is kept too: a CMake warning counts like a compiler warning.
cmake --preset windows 2>&1 | tee "${output}"
cmake --build --preset windows 2>&1 | tee -a "${output}"
if grep -i 'warning' "${output}"; then
    echo "windows-build: the build printed warnings (above); it must be warning-free" >&2
    exit 1
fi

bash "${repo}/tests/wine/smoke.sh" "${build_dir}"
