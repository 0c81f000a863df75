#!/usr/bin/env bash
# Start-up cost of the app shell against the stand-in API server with demo data: the time from process
# start to the first frame of the home screen with its first list painted, and resident memory then,
# beside a bare Qt Quick Material window measured in the same run. Each is run N times (default 5),
# alternating. Run by hand; never in CI.
#   bench/startup.sh [runs] [build dir]
set -euo pipefail

runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build/bench}
work=$(mktemp -d /tmp/wavorly-bench-startup-XXXXXX)

command -v xvfb-run >/dev/null || { echo "needs xvfb-run (apt-get install xvfb xauth)"; exit 1; }
if [ -z "${2:-}" ]; then
    cmake --preset bench >/dev/null
fi
cmake --build "$build" --target bench_startup wavorly-standin >/dev/null
bin="$build/bench/bench_startup"

standin_pid=""
cleanup() {
    [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$build/bin/wavorly-standin" --port 0 --port-file "$work/port" >"$work/standin.log" 2>&1 &
standin_pid=$!
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
done
[ -s "$work/port" ] || { echo "the stand-in did not start"; cat "$work/standin.log"; exit 1; }
api="http://127.0.0.1:$(cat "$work/port")"

# One X server for all runs, so that its own start is not counted.
xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    for i in $(seq "$1"); do
        "$2" bare
        "$2" shell "$3"
    done' _ "$runs" "$bin" "$api"
