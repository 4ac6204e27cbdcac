#!/usr/bin/env bash
# Smoke test of the Windows build under Wine, in a virtual X server:
#
#   tests/wine/smoke.sh [BUILD_DIR] [--expect-line PATTERN]...
#
# BUILD_DIR is the mingw build (default: build-windows next to this repository's sources). The test
# starts tools/testwindow's TestWindow.exe, runs
#   MirvaneFG.exe --target TestWindow.exe --mult 2 --prec 32
# with standard input from /dev/null, then checks the exit code and the log file that lands in
# Wine's local application-data folder. --expect-line adds an expected message for this run.
#
# Environment:
#   MIRVANE_WINEPREFIX  Wine prefix to use (default BUILD_DIR/wineprefix). Created on first use and
#                       reused afterwards, since creating one takes far longer than the test.
#   MIRVANE_SMOKE_TIMEOUT  seconds MirvaneFG.exe may run before it counts as hung (default 120).
#
# Outputs land in BUILD_DIR/wine-smoke/: the log, the program's stdout/stderr and its exit code.
set -euo pipefail

# ---- What a run must produce ----------------------------------------------------------------------
# Extend these as the session grows. Under Wine the session cannot capture the screen: once the
# session is built it ends with code 10, and its diagnostics become the last expected lines.
EXPECTED_EXIT_CODE=10
TARGET_EXE=TestWindow.exe
TARGET_TITLE="MirvaneFG Test Target"
# One entry per log message, in the order the messages must appear. Each entry is a bash glob
# matched against the whole message (the text after "[...] [pid=N] [LEVEL]"): `*` matches any
# text; write a literal `*`, `?` or `[` as `\*`, `\?`, `\[`. @VERSION@ is the project version.
EXPECTED_LINES=(
    "MirvaneFG starting..."
    "Version: @VERSION@"
    "Build: *"
    # Wine reports 96 DPI unless the prefix's registry says otherwise, and our prefix is private.
    "DPI: process=PerMonitorV2 (best-effort), system_dpi=96 (scale=1.00)"
    # No crash-reporting agent is installed in the prefix.
    "Wendle initialization failed, crash reporting disabled"
    "\[GpuInfo\]\[local\] gpu_count=*"
    "\[GpuInfo\] Enumerated * adapters (local-only, not uploaded)"
    "Target process: ${TARGET_EXE}"
    "Auto-selected: \"${TARGET_TITLE}\" (process: ${TARGET_EXE}, 1 candidates)"
    "Frame Generation: ON (x2)"
    "Interpolation Method: FG"
    "Adapter 0: * \[has target output\]"
    "Output adapter: 0, Best discrete GPU: *, Dual-device: NO"
    "Primary GPU: * (FL=0xB*)"
    "Target monitor: *DISPLAY1 * 1920x1080 at (0,0)"
    # Wine reports the hardware-default rate 0, which stands for 60 Hz.
    "Monitor refresh rate: 60Hz"
    "Overlay: * at (*) *x*"
    # Wine has no display affinity: the overlay cannot be kept out of capture there.
    "WDA_EXCLUDEFROMCAPTURE failed (err=*), trying WDA_MONITOR"
    "WDA_MONITOR: *"
    # Wine cannot duplicate an output: the capture chain runs out, and says why.
    "\[CapDiag\] === DXGI DD failure diagnostics for output 0 ==="
    "\[CapDiag\] === end ==="
    "DXGI DD (single device) failed on primary adapter, trying WGC..."
    "WGC not supported (need Windows 10 1903+)"
    "All capture methods failed (DXGI single-device, WGC, DXGI dual-device all exhausted)"
    "Init failed (exit=10). See MirvaneFG.log"
)
PROGRAM_ARGS=(--target "${TARGET_EXE}" --mult 2 --prec 32)
# ----------------------------------------------------------------------------------------------------

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "${here}/../.." && pwd)"

# A Windows path for a host path: Wine maps the drive Z: to the host's root.
windows_path() {
    local path="$1"
    echo "Z:${path//\//\\}"
}

# The part of the smoke test that runs inside xvfb-run: everything that needs Wine. Reports through
# files in SMOKE_OUT; the checks happen outside, after Wine is gone.
run_inside_xvfb() {
    local out="${SMOKE_OUT}"
    local prefix_ready="${WINEPREFIX}/mirvane-smoke-prefix-ready"
    if [[ ! -f "${prefix_ready}" ]]; then
        local started=${SECONDS}
        echo "smoke: creating Wine prefix ${WINEPREFIX}"
        WINEARCH=win64 wineboot --init >"${out}/wineboot.log" 2>&1
        # A crash must end the run at once; Wine's crash dialog would wait for a click until the
        # time-out.
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
            >>"${out}/wineboot.log" 2>&1
        # A new prefix claims to be Windows 7; the program is made for Windows 10.
        wine winecfg -v win10 >>"${out}/wineboot.log" 2>&1
        wineserver -w
        touch "${prefix_ready}"
        echo "smoke: Wine prefix created in $((SECONDS - started)) s"
    fi

    # Old logs must not pass for this run's; the user folder is named after the host user.
    rm -f "${WINEPREFIX}"/drive_c/users/*/AppData/Local/Temp/DozirizAvirazir/MirvaneFG.log

    local ready="${out}/testwindow.ready"
    rm -f "${ready}"
    wine "${TESTWINDOW_EXE}" --seconds 300 --title "${TARGET_TITLE}" \
        --ready-file "$(windows_path "${ready}")" >"${out}/testwindow.out" 2>&1 &
    local testwindow_pid=$!
    local waited=0
    # The first start after creating a prefix is the slow one.
    while [[ ! -e "${ready}" ]] && ((waited < 600)) && kill -0 "${testwindow_pid}" 2>/dev/null; do
        sleep 0.1
        waited=$((waited + 1))
    done

    if [[ -e "${ready}" ]]; then
        local exit_code=0
        timeout "${SMOKE_TIMEOUT}" wine "${PROGRAM_EXE}" "${PROGRAM_ARGS[@]}" </dev/null \
            >"${out}/stdout.txt" 2>"${out}/stderr.txt" || exit_code=$?
        echo "${exit_code}" >"${out}/exit-code"
    fi

    # Nothing of this run may outlive the virtual X server: the test window, Wine's own services.
    wineserver -k || true
    wineserver -w || true
    wait "${testwindow_pid}" 2>/dev/null || true

    local log
    for log in "${WINEPREFIX}"/drive_c/users/*/AppData/Local/Temp/DozirizAvirazir/MirvaneFG.log; do
        if [[ -f "${log}" ]]; then
            cp "${log}" "${out}/MirvaneFG.log"
            realpath --relative-to="${WINEPREFIX}" "${log}" >"${out}/log-location"
        fi
    done
}

if [[ "${1:-}" == "--inside-xvfb" ]]; then
    run_inside_xvfb
    exit 0
fi

# ---- Checks ------------------------------------------------------------------------------------
passed=0
failed=0
quiet=0
check() {  # check NAME COMMAND...: runs COMMAND, counts and reports the result
    local name="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
        ((quiet)) || echo "PASS  ${name}"
    else
        failed=$((failed + 1))
        ((quiet)) || echo "FAIL  ${name}"
    fi
}

# Log lines look like "[YYYY-MM-DD hh:mm:ss.mmm] [pid=N] [LEVEL] message".
line_format='^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\] \[pid=[0-9]+\] \[[A-Z]+\] +'

messages=()
read_messages() {  # fills `messages` from the log file $1
    messages=()
    local line
    while IFS= read -r line || [[ -n "${line}" ]]; do
        line="${line%$'\r'}"
        if [[ "${line}" =~ ${line_format} ]]; then
            messages+=("${line:${#BASH_REMATCH[0]}}")
        fi
    done <"$1"
}

all_lines_formatted() {
    local bad
    bad="$(tr -d '\r' <"$1" | grep -Evn "${line_format}" || true)"
    if [[ -n "${bad}" ]]; then
        ((quiet)) || printf '      not a log line: %s\n' "${bad}"
        return 1
    fi
}

exit_code_is() {
    if [[ "$1" != "$2" ]]; then
        ((quiet)) || echo "      exit code ${1:-(none)}, expected $2"
        return 1
    fi
}

# Expected messages are searched in order; `next_message` is where the search for the next one
# starts, so a message that is present but out of place is reported as such.
next_message=0
message_in_order() {
    local pattern="$1" i
    for ((i = next_message; i < ${#messages[@]}; i++)); do
        # shellcheck disable=SC2053  # the pattern is a glob on purpose
        if [[ "${messages[i]}" == ${pattern} ]]; then
            next_message=$((i + 1))
            return 0
        fi
    done
    if ((!quiet)); then
        for ((i = 0; i < next_message && i < ${#messages[@]}; i++)); do
            # shellcheck disable=SC2053
            if [[ "${messages[i]}" == ${pattern} ]]; then
                echo "      present, but before the message expected ahead of it"
                return 1
            fi
        done
        echo "      missing"
    fi
    return 1
}

# Runs every check of a run against a log file; the result is in `passed` and `failed`.
check_run() {  # check_run LOG EXIT_CODE EXPECTED_EXIT_CODE PATTERN...
    local log="$1" exit_code="$2" expected_exit_code="$3"
    shift 3
    check "MirvaneFG.exe exits with ${expected_exit_code}" exit_code_is "${exit_code}" "${expected_exit_code}"
    check "log file written" test -s "${log}"
    if [[ ! -s "${log}" ]]; then
        failed=$((failed + $#))
        ((quiet)) || echo "      (${#} expected messages not checked)"
        return
    fi
    check "every log line has the log format" all_lines_formatted "${log}"
    read_messages "${log}"
    next_message=0
    local pattern
    for pattern in "$@"; do
        check "log: ${pattern}" message_in_order "${pattern}"
    done
}

# ---- Main --------------------------------------------------------------------------------------
build_dir="${repo}/build-windows"
extra_lines=()
while (($#)); do
    case "$1" in
        --expect-line)
            [[ $# -ge 2 ]] || { echo "smoke: --expect-line needs a pattern" >&2; exit 2; }
            extra_lines+=("$2")
            shift 2
            ;;
        -*)
            echo "usage: $0 [BUILD_DIR] [--expect-line PATTERN]..." >&2
            exit 2
            ;;
        *)
            build_dir="$1"
            shift
            ;;
    esac
done
build_dir="$(cd "${build_dir}" && pwd)"

export PROGRAM_EXE="${build_dir}/MirvaneFG.exe"
export TESTWINDOW_EXE="${build_dir}/tools/testwindow/${TARGET_EXE}"
for exe in "${PROGRAM_EXE}" "${TESTWINDOW_EXE}"; do
    if [[ ! -f "${exe}" ]]; then
        echo "smoke: ${exe} is missing; build with: cmake --preset windows && cmake --build --preset windows" >&2
        exit 2
    fi
done
for tool in xvfb-run wine wineserver timeout; do
    if ! command -v "${tool}" >/dev/null; then
        echo "smoke: ${tool} is missing (scripts/windows-build.sh installs what is needed)" >&2
        exit 2
    fi
done

version="$(sed -nE 's/^project\(MirvaneFG VERSION ([0-9.]+).*/\1/p' "${repo}/CMakeLists.txt")"
if [[ -z "${version}" ]]; then
    echo "smoke: cannot read the project version from ${repo}/CMakeLists.txt" >&2
    exit 2
fi
expected=()
for pattern in "${EXPECTED_LINES[@]}" "${extra_lines[@]}"; do
    expected+=("${pattern//@VERSION@/${version}}")
done

# Wine wants an absolute prefix path.
WINEPREFIX="$(realpath -m "${MIRVANE_WINEPREFIX:-${build_dir}/wineprefix}")"
export WINEPREFIX
export WINEDEBUG=-all
# No Mono, no Gecko: the prefix would otherwise offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
export SMOKE_TIMEOUT="${MIRVANE_SMOKE_TIMEOUT:-120}"
export SMOKE_OUT="${build_dir}/wine-smoke"
export TARGET_TITLE
rm -rf "${SMOKE_OUT}"
mkdir -p "${SMOKE_OUT}" "${WINEPREFIX%/*}"

echo "smoke: $(wine --version) in ${WINEPREFIX}"
started=${SECONDS}
xvfb-run -a -s "-screen 0 1920x1080x24" bash "${BASH_SOURCE[0]}" --inside-xvfb
echo "smoke: Wine run took $((SECONDS - started)) s"

log="${SMOKE_OUT}/MirvaneFG.log"
exit_code="$(cat "${SMOKE_OUT}/exit-code" 2>/dev/null || true)"

check "test window came up" test -e "${SMOKE_OUT}/testwindow.ready"
check_run "${log}" "${exit_code}" "${EXPECTED_EXIT_CODE}" "${expected[@]}"

# The checks must be able to fail: against this very log, a message nobody writes and a wrong exit
# code must each be caught. (Skipped when the run itself failed: that already proves nothing.)
if ((failed == 0)); then
    run_passed=${passed}
    quiet=1
    check_run "${log}" "${exit_code}" "${EXPECTED_EXIT_CODE}" "${expected[@]}" "No such message from MirvaneFG"
    missing_line_caught=$((failed == 1))
    passed=0 failed=0
    check_run "${log}" "${exit_code}" "$((EXPECTED_EXIT_CODE + 1))" "${expected[@]}"
    wrong_exit_code_caught=$((failed == 1))
    passed=0 failed=0
    # Reversed order: every message but one is then out of place.
    reversed=()
    for ((i = ${#expected[@]} - 1; i >= 0; i--)); do reversed+=("${expected[i]}"); done
    check_run "${log}" "${exit_code}" "${EXPECTED_EXIT_CODE}" "${reversed[@]}"
    wrong_order_caught=$((failed == ${#expected[@]} - 1))
    quiet=0
    passed=${run_passed} failed=0
    check "self-check: a missing log message is caught" test "${missing_line_caught}" = 1
    check "self-check: a wrong exit code is caught" test "${wrong_exit_code_caught}" = 1
    check "self-check: messages out of order are caught" test "${wrong_order_caught}" = 1
fi

if ((failed > 0)); then
    echo "---- ${SMOKE_OUT} ----"
    for file in log-location stdout.txt stderr.txt MirvaneFG.log; do
        if [[ -s "${SMOKE_OUT}/${file}" ]]; then
            echo "-- ${file}:"
            cat "${SMOKE_OUT}/${file}"
        fi
    done
fi
echo "${passed} passed, ${failed} failed"
((failed == 0))
