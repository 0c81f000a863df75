#!/usr/bin/env bash
# The station player's idle cost under Xvfb: a local Icecast station plays with the station now-playing
# screen open for N seconds (default 60), once shown and once minimised; prints CPU and frames per second,
# beside the CPU of `mpv --no-video` playing the same stream to a null output over the same time.
# Run by hand; never in CI.
#   bench/ui.sh [seconds] [build dir]
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build/bench}
work=$(mktemp -d /tmp/wavorly-bench-ui-XXXXXX)
chmod 755 "$work"

command -v xvfb-run >/dev/null || { echo "needs xvfb-run (apt-get install xvfb xauth)"; exit 1; }
if [ -z "${2:-}" ]; then
    cmake --preset bench >/dev/null
fi
cmake --build "$build" --target bench_ui_now_playing >/dev/null
bin="$build/bench/bench_ui_now_playing"

# shellcheck source=../scripts/lib/demo-station.sh
source "$root/scripts/lib/demo-station.sh"
cleanup() {
    stop_demo_station
    rm -rf "$work"
}
trap cleanup EXIT
start_demo_station_on_free_port "$work/station"
url=$DEMO_URL

for mode in shown minimised; do
    xvfb-run -a -s '-screen 0 1280x800x24' "$bin" "$url" "$seconds" "$mode"
done

# mpv on its own, measured the same way: from 5 s after the start, for the same number of seconds.
command -v mpv >/dev/null || { echo "mpv: not installed, no comparison"; exit 0; }
mpv --no-video --no-config --ao=null --really-quiet "$url" &
mpv_pid=$!
ticks() { awk '{print $14 + $15}' "/proc/$mpv_pid/stat"; }
sleep 5
start=$(ticks)
sleep "$seconds"
end=$(ticks)
kill "$mpv_pid"
wait "$mpv_pid" 2>/dev/null || true
hz=$(getconf CLK_TCK)
awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "mpv --no-video: cpu %.2f s over %d s (%.2f %%)\n", t / hz, s, t / hz / s * 100 }'
