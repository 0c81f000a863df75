#!/usr/bin/env bash
# What playing a station costs, beside the desktop radio players a listener would pick instead: Wavorly
# (its window open on the home screen), mpv --no-video, Goodvibes and Audacious play the same local
# Icecast station at the same time into a PulseAudio null sink, under Xvfb. Prints each player's CPU
# seconds over N seconds (default 120, counted from 10 s after all play) and resident memory at the end;
# with M minutes (default 0) it goes on sampling the memory of all four each minute.
# Everything runs in a private network namespace with only loopback (some of the players look up outside
# hosts on their own) and its own process namespace. Run by hand as root; never in CI.
#   bench/ui.sh [seconds] [minutes]
set -euo pipefail

seconds=${1:-120}
minutes=${2:-0}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench-ui
api_port=48080
station_port=48000

if [ -z "${WAVORLY_BENCH_INSIDE:-}" ]; then
    need=()
    for pair in Xvfb:xvfb pulseaudio:pulseaudio pactl:pulseaudio-utils mpv:mpv goodvibes:goodvibes \
        audacious:audacious xdotool:xdotool dbus-run-session:dbus icecast2:icecast2 ffmpeg:ffmpeg; do
        command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
    done
    if [ ${#need[@]} -gt 0 ]; then
        echo "installing ${need[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            -o DPkg::Lock::Timeout=300 "${need[@]}" >/dev/null
    fi
    # The app's API address is built in: the stand-in listens on it inside the namespace.
    cmake --preset bench -B "$build" -DWAVORLY_API_BASE_URL="http://127.0.0.1:$api_port" >/dev/null
    cmake --build "$build" --target wavorly wavorly-standin >/dev/null
    # Its own process namespace too: whatever the players start on the side ends with the run.
    WAVORLY_BENCH_INSIDE=1 exec unshare -n -p -f -m --mount-proc "$0" "$@"
fi

ip link set lo up
work=$(mktemp -d /tmp/wavorly-bench-ui-XXXXXX)
chmod 755 "$work"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# shellcheck source=../scripts/lib/demo-station.sh
source "$root/scripts/lib/demo-station.sh"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    stop_demo_station
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load="module-native-protocol-unix" --load="module-null-sink sink_name=bench" \
    >"$work/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
export DISPLAY=:$(cat "$work/display")
pactl set-default-sink bench

start_demo_station "$work/station" "$station_port"
url="http://127.0.0.1:$station_port/demo"
"$build/bin/wavorly-standin" --port "$api_port" --stream-base "$url" >"$work/standin.log" 2>&1 &
pids+=($!)
sleep 1

# One session bus for all: Goodvibes and Audacious want one, the app's keyring talks over it.
dbus-run-session -- bash -c '
    "$1" >"$2/wavorly.log" 2>&1 & echo $! >"$2/wavorly.pid"
    mpv --no-config --no-video --ao=pulse --really-quiet "$3" >"$2/mpv.log" 2>&1 & echo $! >"$2/mpv.pid"
    goodvibes "$3" >"$2/goodvibes.log" 2>&1 & echo $! >"$2/goodvibes.pid"
    audacious -p "$3" >"$2/audacious.log" 2>&1 & echo $! >"$2/audacious.pid"
    wait' _ "$build/bin/wavorly" "$work" "$url" &
pids+=($!)

# The app plays the first station of its home screen (the window has no manager: it sits at 0,0).
for _ in $(seq 100); do
    xdotool search --name '^Wavorly$' >/dev/null 2>&1 && break
    sleep 0.1
done
players=(wavorly mpv goodvibes audacious)
declare -A pid
for p in "${players[@]}"; do pid[$p]=$(cat "$work/$p.pid"); done
# libmpv names its stream "mpv" too: the app's is the one with the app's process id.
app_playing() { pactl list sink-inputs | grep -q "application.process.id = \"${pid[wavorly]}\""; }
for _ in $(seq 10); do
    sleep 2
    app_playing && break
    xdotool mousemove 1067 186 click 1 # the first row's play button, once the list is there
done
app_playing || { echo "the app did not start playing"; cat "$work/wavorly.log"; exit 1; }
sleep 10
playing=$(pactl list sink-inputs | grep -c 'application.process.id' || true)
echo "streams playing into the null sink: $playing of ${#players[@]}"
pactl list sink-inputs | grep -E 'application.name =' | sed 's/^\s*/  /'

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss() { awk '/^VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }
declare -A start thread
for p in "${players[@]}"; do start[$p]=$(ticks "${pid[$p]}"); done
for t in /proc/"${pid[wavorly]}"/task/*; do thread[$t]=$(ticks "${t#/proc/}"); done
sleep "$seconds"
hz=$(getconf CLK_TCK)
printf '%-10s %18s %16s\n' "" "CPU s over ${seconds} s" "resident MiB"
for p in "${players[@]}"; do
    awk -v p="$p" -v t=$(($(ticks "${pid[$p]}") - start[$p])) -v hz="$hz" -v m="$(rss "${pid[$p]}")" \
        'BEGIN { printf "%-10s %18.2f %16d\n", p, t / hz, m }'
done

echo "the app's threads (CPU s):"
for t in "${!thread[@]}"; do
    [ -e "$t/stat" ] || continue
    awk -v n="$(cat "$t/comm")" -v t=$(($(ticks "${t#/proc/}") - thread[$t])) -v hz="$hz" \
        'BEGIN { if (t > 0) printf "  %6.2f  %s\n", t / hz, n }'
done | sort -rn

if [ "$minutes" -gt 0 ]; then
    printf '\nresident MiB each minute:\n%-6s' "min"
    for p in "${players[@]}"; do printf ' %10s' "$p"; done
    printf '\n'
    for m in $(seq "$minutes"); do
        sleep 60
        printf '%-6d' "$m"
        for p in "${players[@]}"; do printf ' %10s' "$(rss "${pid[$p]}")"; done
        printf '\n'
    done
fi
