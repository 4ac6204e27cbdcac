#!/usr/bin/env bash
# The demo: builds MirvaneFG over winsim and runs a whole session on the built-in simulated
# desktop: a 165 Hz monitor with an emulator window whose game runs at 45 fps. The session is aimed
# at the emulator with the AUTO multiplier and ends when the emulator closes, eight seconds into
# the (virtual) run; on this machine's software GPU that takes a minute or two. Extra arguments
# replace the default ones (e.g. scripts/demo.sh --mult 3 --prec 16, or no options for the menus:
# scripts/demo.sh "").
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"

export MIRVANEFG_SIM_ROOT="${MIRVANEFG_SIM_ROOT:-$PWD/build/demo-root}"
args=("$@")
[ ${#args[@]} -eq 0 ] && args=(--target EmuPlayer.exe --mult 0 --prec 32)
[ ${#args[@]} -eq 1 ] && [ -z "${args[0]}" ] && args=()
log="$MIRVANEFG_SIM_ROOT/Users/Demo/AppData/Local/Temp/DozirizAvirazir/MirvaneFG.log"
status=0
# The program as the host installs it, with the stand-in crash-reporting agent beside it. Every log
# line also goes to standard output, which shows the session's progress.
./build/host/MirvaneFG/MirvaneFG "${args[@]}" || status=$?
echo
echo "=== Session summary ==="
grep -E "Capture method|Pipeline: |AUTO|Session fps|Total output|Original frames|Interpolated frames|Theoretical|Final|exited" "$log" \
  | sed -E 's/^\[[^]]*\] \[pid=[0-9]+\] //' || true
echo
echo "Exit code: $status"
echo "Log file:  $log"
echo "Record:    $(ls "$MIRVANEFG_SIM_ROOT"/Users/Demo/AppData/Local/Temp/DozirizAvirazir/MirvaneFG_last_session_*.json 2>/dev/null | tail -1)"
exit $status
