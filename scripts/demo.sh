#!/usr/bin/env bash
# The demo: builds MirvaneFG over winsim and runs it on the built-in simulated desktop, aimed at
# the emulator window of that desktop, with options that need no typing. Extra arguments replace
# the default ones (e.g. scripts/demo.sh with no options to get the menus).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"

export MIRVANEFG_SIM_ROOT="${MIRVANEFG_SIM_ROOT:-$PWD/build/demo-root}"
args=("$@")
[ ${#args[@]} -eq 0 ] && args=(--target EmuPlayer.exe --mult 2 --prec 32)
status=0
# The program as the host installs it, with the stand-in crash-reporting agent beside it.
./build/host/MirvaneFG/MirvaneFG "${args[@]}" || status=$?
echo
echo "Exit code: $status"
echo "Log file:  $MIRVANEFG_SIM_ROOT/Users/Demo/AppData/Local/Temp/DozirizAvirazir/MirvaneFG.log"
exit $status
