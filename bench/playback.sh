#!/usr/bin/env bash
# Playback cost: plays a local Icecast MP3 stream for N seconds (default 60) through AudioEngine
# (bench_engine_play) and through the mpv player, both with the null audio output and at the same
# time, and prints CPU seconds and peak RSS of each and their ratio. Run by hand; never in CI.
#   bench/playback.sh [seconds]
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/wavorly-bench-playback-XXXXXX)
chmod 755 "$work"

need=()
command -v mpv >/dev/null || need+=(mpv)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    echo "installing ${need[*]}"
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
    $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        -o DPkg::Lock::Timeout=300 "${need[@]}" >/dev/null
fi

cmake --preset bench >/dev/null
cmake --build "$root/build/bench" --target bench_engine_play >/dev/null
engine_bin="$root/build/bench/bench/bench_engine_play"

# shellcheck source=../scripts/lib/demo-station.sh
source "$root/scripts/lib/demo-station.sh"
cleanup() {
    stop_demo_station
    rm -rf "$work"
}
trap cleanup EXIT
start_demo_station_on_free_port "$work/station"
url=$DEMO_URL

echo "playing $url for $seconds s in both players at once"
/usr/bin/time -f '%U %S %M' -o "$work/engine.time" "$engine_bin" "$url" "$seconds" >"$work/engine.out" 2>&1 &
engine_pid=$!
# timeout ends mpv with SIGINT, the way a user quits; time reports the largest child's peak RSS (mpv).
/usr/bin/time -f '%U %S %M' -o "$work/mpv.time" \
    timeout -s INT "$seconds" mpv --no-config --no-video --ao=null --ytdl=no --load-scripts=no \
    --input-default-bindings=no --really-quiet "$url" >"$work/mpv.out" 2>&1 &
mpv_pid=$!
engine_rc=0
wait "$engine_pid" || engine_rc=$?
mpv_rc=0
wait "$mpv_pid" || mpv_rc=$?
[ "$engine_rc" -eq 0 ] || { echo "bench_engine_play failed ($engine_rc):"; cat "$work/engine.out"; exit 1; }
# 124: stopped by timeout, as intended.
[ "$mpv_rc" -eq 0 ] || [ "$mpv_rc" -eq 124 ] || { echo "mpv failed ($mpv_rc):"; cat "$work/mpv.out"; exit 1; }
cat "$work/engine.out"

read -r eu es em <"$work/engine.time"
read -r mu ms mm < <(tail -n 1 "$work/mpv.time")
awk -v eu="$eu" -v es="$es" -v em="$em" -v mu="$mu" -v ms="$ms" -v mm="$mm" -v n="$seconds" 'BEGIN {
    ec = eu + es; mc = mu + ms
    printf "%-18s %10s %10s %12s\n", "", "user s", "sys s", "peak RSS MB"
    printf "%-18s %10.2f %10.2f %12.1f\n", "AudioEngine", eu, es, em / 1024
    printf "%-18s %10.2f %10.2f %12.1f\n", "mpv --ao=null", mu, ms, mm / 1024
    printf "CPU seconds over %d s: engine %.2f, mpv %.2f, ratio %.2f\n", n, ec, mc, (mc > 0 ? ec / mc : 0)
    printf "peak RSS: engine %.1f MB, mpv %.1f MB, ratio %.2f\n", em / 1024, mm / 1024, (mm > 0 ? em / mm : 0)
}'
