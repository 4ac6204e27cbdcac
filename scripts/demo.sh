#!/usr/bin/env bash
# The demo: builds MirvaneFG over winsim and runs a whole session on the built-in simulated
# desktop: a 165 Hz monitor with an emulator window whose game runs at 45 fps. The session is aimed
# at the emulator with the AUTO multiplier and ends when the emulator closes, eight seconds into
# the (virtual) run; on this machine's software GPU that takes a minute or two. Extra arguments
# replace the default ones (e.g. scripts/demo.sh --mult 3 --prec 16, or no options for the menus:
# scripts/demo.sh "").
#
# What the screen showed is recorded by winsim into an output folder (emptied first): the video of
# the presented frames, one burst as a picture strip, a chart of the frame rates, the log and the
# session record. MIRVANEFG_BUILD_DIR chooses the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${MIRVANEFG_BUILD_DIR:-build}"
bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"$(nproc)"

export MIRVANEFG_SIM_ROOT="${MIRVANEFG_SIM_ROOT:-$PWD/$build/demo-root}"
out="$PWD/$build/demo-output"
rm -rf "$out"
mkdir -p "$out"
export MIRVANEFG_SIM_RECORD="$out"

args=("$@")
[ ${#args[@]} -eq 0 ] && args=(--target EmuPlayer.exe --mult 0 --prec 32)
menus=0
[ ${#args[@]} -eq 1 ] && [ -z "${args[0]}" ] && args=() && menus=1
logdir="$MIRVANEFG_SIM_ROOT/Users/Demo/AppData/Local/Temp/DozirizAvirazir"
log="$logdir/MirvaneFG.log"
# The log grows across runs; the output folder holds this run's.
rm -f "$log"
status=0
# The program as the host installs it, with the stand-in crash-reporting agent beside it. Its
# standard output repeats every log line; it goes to a file so that the progress line (standard
# error) stays readable, except when the menus need the terminal.
if [ $menus -eq 1 ]; then
  "./$build/host/MirvaneFG/MirvaneFG" "${args[@]}" || status=$?
else
  "./$build/host/MirvaneFG/MirvaneFG" "${args[@]}" >"$out/console.txt" || status=$?
fi

record="$(ls -t "$logdir"/MirvaneFG_last_session_*.json 2>/dev/null | head -1 || true)"
[ -f "$log" ] && cp "$log" "$out/"
[ -n "$record" ] && cp "$record" "$out/"
if [ -s "$out/presented.y4m" ] && command -v ffmpeg >/dev/null; then
  # H.264 when Debian's ffmpeg has it; MPEG-4 part 2 otherwise.
  codec=(-c:v mpeg4 -q:v 2)
  encoders="$(ffmpeg -hide_banner -encoders 2>/dev/null || true)"
  [[ $encoders == *libx264* ]] && codec=(-c:v libx264 -crf 16 -preset veryfast)
  ffmpeg -hide_banner -loglevel error -y -i "$out/presented.y4m" "${codec[@]}" -pix_fmt yuv420p "$out/presented.mp4" \
    || echo "ffmpeg could not make presented.mp4"
fi

echo
echo "=== Session summary ==="
grep -E "Capture method|Pipeline: |AUTO|Session fps|Total output|Original frames|Interpolated frames|Theoretical|Final|exited" "$log" \
  | sed -E 's/^\[[^]]*\] \[pid=[0-9]+\] //' || true
echo
echo "Exit code: $status"
echo "Log file:  $log"
echo "Record:    ${record:-none}"

echo
echo "=== Output folder: $out ==="
hz="$(head -c 100 "$out/presented.y4m" 2>/dev/null | sed -nE '1s/.* F([0-9]+):1.*/\1/p')"
describe() {
  case "$1" in
    presented.y4m) echo "the overlay as the screen showed it, one picture per ${hz:-monitor} Hz refresh, each labelled captured or generated (raw Y4M)" ;;
    presented.mp4) echo "the same video, compressed" ;;
    burst.png) echo "one burst: a captured frame, the frames generated after it, the next captured frame, with enlarged crops" ;;
    rates.png) echo "chart: source and output frames per second, and the interval between presents over the run" ;;
    presents.csv) echo "every present: when it was presented and shown, the interval, captured or generated, which source frame" ;;
    MirvaneFG.log) echo "the program's log" ;;
    MirvaneFG_last_session_*.json) echo "the session record the program leaves for the host" ;;
    console.txt) echo "the program's standard output" ;;
    *) echo "" ;;
  esac
}
for f in "$out"/*; do
  [ -e "$f" ] || continue
  name="$(basename "$f")"
  printf "  %-36s %8s  %s\n" "$name" "$(du -h "$f" | cut -f1)" "$(describe "$name")"
done
exit $status
