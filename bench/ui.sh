#!/usr/bin/env bash
# What playing a station costs, beside the desktop radio players a listener would pick instead: the app
# (its window open on the home screen) once drawing through OpenGL and once with Qt Quick's software
# renderer, VLC with its Qt interface, Goodvibes, mpv --no-video and Audacious play the same local Icecast
# station at the same time under Xvfb. Each plays into a PulseAudio null sink of its own, all with the same
# settings: a sink's latency follows the client that asks for the least, so a shared one would let one
# player's request change another's cost. Prints each player's CPU seconds over N seconds (default 120,
# counted from 10 s after all play) and resident memory at the end, and the app's threads; with M minutes
# (default 0) it goes on sampling the memory of all of them each minute.
# Everything runs in a private network namespace with only loopback (some of the players look up outside
# hosts on their own) and its own process namespace. Run by hand as root; never in CI.
#   bench/ui.sh [seconds] [minutes]
set -euo pipefail

seconds=${1:-120}
minutes=${2:-0}
root=$(cd "$(dirname "$0")/.." && pwd)
# Shared with bench/startup.sh: the same optimised app, built against the stand-in's address in the namespace.
build=$root/build/bench-ui
api_port=48080
station_port=48000

if [ -z "${WAVORLY_BENCH_INSIDE:-}" ]; then
    need=()
    for pair in Xvfb:xvfb pulseaudio:pulseaudio pactl:pulseaudio-utils mpv:mpv goodvibes:goodvibes \
        audacious:audacious vlc:vlc xdotool:xdotool dbus-daemon:dbus icecast2:icecast2 ffmpeg:ffmpeg \
        setpriv:util-linux; do
        command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
    done
    if [ ${#need[@]} -gt 0 ]; then
        echo "installing ${need[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            -o DPkg::Lock::Timeout=300 "${need[@]}" >/dev/null
    fi
    # The app's API address is built in: the stand-in listens on it inside the namespace.
    cmake --preset bench -B "$build" -DWAVORLY_API_BASE_URL="http://127.0.0.1:$api_port" \
        -DWAVORLY_SPEAKER_SEARCH=loopback >/dev/null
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

# The order of the table.
players=(wavorly-gl wavorly-sw vlc goodvibes mpv audacious)

# Wide enough for both of the app's windows side by side: each draws all of itself, as when alone.
Xvfb -displayfd 3 -screen 0 2560x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
# VLC will not run as root and runs as nobody: the sound server's socket is open to every local user.
export PULSE_SERVER=unix:$work/pulse.sock
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse.sock" >"$work/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start"; cat "$work/pulse.log"; exit 1; }
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(cat "$work/display")
chmod 666 "$work/pulse.sock"
for p in "${players[@]}"; do
    pactl load-module module-null-sink "sink_name=bench-$p" format=s16le rate=44100 channels=2 >/dev/null
done
dbus-daemon --session --nofork --address="unix:path=$work/bus" >/dev/null 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus

start_demo_station "$work/station" "$station_port"
url="http://127.0.0.1:$station_port/demo"
"$build/bin/wavorly-standin" --port "$api_port" --stream-base "$url" >"$work/standin.log" 2>&1 &
pids+=($!)
sleep 1

declare -A pid
# start <player> <command...>: into the player's own sink, its output kept in its log.
start() {
    local p=$1
    shift
    PULSE_SINK=bench-$p "$@" >"$work/$p.log" 2>&1 &
    pid[$p]=$!
    pids+=($!)
}
# Each instance of the app with its own settings folder.
for renderer in gl sw; do
    mkdir -p "$work/app-$renderer/.config" "$work/app-$renderer/.local/share" "$work/app-$renderer/.cache"
done
start wavorly-gl env HOME="$work/app-gl" XDG_CONFIG_HOME="$work/app-gl/.config" \
    XDG_DATA_HOME="$work/app-gl/.local/share" XDG_CACHE_HOME="$work/app-gl/.cache" \
    QT_QUICK_BACKEND=rhi QSG_RHI_BACKEND=opengl \
    "$build/bin/wavorly"
start wavorly-sw env HOME="$work/app-sw" XDG_CONFIG_HOME="$work/app-sw/.config" \
    XDG_DATA_HOME="$work/app-sw/.local/share" XDG_CACHE_HOME="$work/app-sw/.cache" QT_QUICK_BACKEND=software \
    "$build/bin/wavorly"
mkdir -p "$work/vlc-home" "$work/vlc-run"
chown nobody:nogroup "$work/vlc-home" "$work/vlc-run"
chmod 700 "$work/vlc-run"
start vlc env -u DBUS_SESSION_BUS_ADDRESS HOME="$work/vlc-home" XDG_CONFIG_HOME="$work/vlc-home/.config" \
    XDG_DATA_HOME="$work/vlc-home/.local/share" XDG_CACHE_HOME="$work/vlc-home/.cache" \
    XDG_RUNTIME_DIR="$work/vlc-run" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    vlc -I qt --no-video --aout=pulse --no-qt-privacy-ask --no-metadata-network-access "$url"
start goodvibes goodvibes "$url"
start mpv mpv --no-config --no-video --ao=pulse --really-quiet "$url"
start audacious audacious -p "$url"

# A player's stream as "<stream> <sink name>"; empty while it plays none. libmpv names its stream "mpv"
# too: streams are told apart by their process id.
stream_of() {
    local found
    found=$(pactl list sink-inputs 2>/dev/null | awk -v pid="$1" '
        /^Sink Input #/ { input = substr($3, 2) }
        /^[[:space:]]*Sink:/ { sink = $2 }
        index($0, "application.process.id = \"" pid "\"") { print input, sink; exit }') || true
    [ -n "$found" ] || return 0
    echo "${found% *} $(pactl list sinks short 2>/dev/null | awk -v i="${found#* }" '$1 == i { print $2 }')"
}

# The app plays the first station of its home screen: the first row's play button, once the list is
# there. No window manager: the windows sit where they are put, the second app's beside the first.
app_window() { xdotool search --all --onlyvisible --pid "$1" --name '^Wavorly$' 2>/dev/null | head -n 1 || true; }
x=0
for p in wavorly-gl wavorly-sw; do
    wid=""
    for _ in $(seq 100); do
        wid=$(app_window "${pid[$p]}")
        [ -n "$wid" ] && break
        sleep 0.1
    done
    if [ -z "$wid" ]; then
        echo "warning: $p opened no window"
        continue
    fi
    xdotool windowmove "$wid" "$x" 0 2>/dev/null || true
    x=$((x + 1280))
    for _ in $(seq 10); do
        sleep 2
        [ -n "$(stream_of "${pid[$p]}")" ] && break
        xdotool windowraise "$wid" mousemove --window "$wid" 1067 186 click 1 2>/dev/null || true
    done
done
# The pointer off every window, so that no row stays hovered.
xdotool mousemove 2559 899 2>/dev/null || true
sleep 10

# A player that does not follow PULSE_SINK is moved to its own sink.
echo "streams (player: sink):"
for p in "${players[@]}"; do
    read -r input sink <<<"$(stream_of "${pid[$p]}")" || true
    note=""
    if [ -z "${input:-}" ]; then
        note="  (not playing)"
    elif [ "${sink:-}" != "bench-$p" ]; then
        if pactl move-sink-input "$input" "bench-$p" 2>/dev/null; then
            note="  (moved from ${sink:-?})"
            sink=bench-$p
        else
            note="  (not its own sink)"
        fi
    fi
    printf '  %-12s %s%s\n' "$p" "${sink:--}" "$note"
done

# utime + stime of a process or thread, in clock ticks; empty once it has ended. The name in the second
# field may hold blanks, so fields are counted after it.
ticks() {
    awk '{ s = $0; sub(/^.*\) /, "", s); split(s, f, " "); print f[12] + f[13] }' "/proc/$1/stat" 2>/dev/null || true
}
rss() { awk '/^VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || true; }

declare -A begin threads
for p in "${players[@]}"; do begin[$p]=$(ticks "${pid[$p]}"); done
for p in wavorly-gl wavorly-sw; do
    for t in /proc/"${pid[$p]}"/task/*; do
        # A thread that ended since the listing has nothing to read.
        n=$(ticks "${t#/proc/}")
        [ -n "$n" ] && threads[$p:$t]=$n
    done
done
sleep "$seconds"
hz=$(getconf CLK_TCK)

printf '\n%-12s %18s %16s\n' "" "CPU s over ${seconds} s" "resident MiB"
for p in "${players[@]}"; do
    now=$(ticks "${pid[$p]}")
    if [ -z "$now" ] || [ -z "${begin[$p]}" ]; then
        printf '%-12s %18s %16s\n' "$p" "ended" "-"
        continue
    fi
    awk -v p="$p" -v t=$((now - begin[$p])) -v hz="$hz" -v m="$(rss "${pid[$p]}")" \
        'BEGIN { printf "%-12s %18.2f %16s\n", p, t / hz, m }'
done

for p in wavorly-gl wavorly-sw; do
    echo "threads of $p (CPU s):"
    for key in "${!threads[@]}"; do
        [ "${key%%:*}" = "$p" ] || continue
        t=${key#*:}
        now=$(ticks "${t#/proc/}")
        [ -n "$now" ] || continue
        name=$(cat "$t/comm" 2>/dev/null || echo "?")
        awk -v n="$name" -v t=$((now - threads[$key])) -v hz="$hz" \
            'BEGIN { if (t > 0) printf "  %6.2f  %s\n", t / hz, n }'
    done | sort -rn
done

if [ "$minutes" -gt 0 ]; then
    printf '\nresident MiB each minute:\n%-6s' "min"
    for p in "${players[@]}"; do printf ' %11s' "$p"; done
    printf '\n'
    for m in $(seq "$minutes"); do
        sleep 60
        printf '%-6d' "$m"
        for p in "${players[@]}"; do
            r=$(rss "${pid[$p]}")
            printf ' %11s' "${r:-ended}"
        done
        printf '\n'
    done
fi
