#!/usr/bin/env bash
# Start-up cost of the app beside the floor that Qt sets: process start to the first painted station row of
# the home screen (bench_startup: the app's own start path, built against the stand-in API server with
# demo data, as a fresh user each run) against process start to the first frame of a bare Qt Quick Material
# window (bench_bare_window: a program of its own, linking Qt Quick and its controls only). One X server
# for all runs; the two alternate, N runs each (default 5) after one pair that warms the caches and is not
# counted; the bare window draws with the renderer the app chose. Prints every run, the medians and the
# ratio. Runs inside a private network and process namespace with only loopback, so as root. Run by hand;
# never in CI.
#   bench/startup.sh [runs]
set -euo pipefail

runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
# Shared with bench/ui.sh: the same optimised app, built against the stand-in's address in the namespace.
build=$root/build/bench-ui
api_port=48080

if [ -z "${WAVORLY_BENCH_INSIDE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "run as root: the app runs in a private network namespace"; exit 1; }
    for tool in Xvfb dbus-run-session unshare; do
        command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps)"; exit 1; }
    done
    cmake --preset bench -B "$build" -DWAVORLY_API_BASE_URL="http://127.0.0.1:$api_port" \
        -DWAVORLY_SPEAKER_SEARCH=loopback >/dev/null
    cmake --build "$build" --target bench_startup bench_bare_window wavorly-standin >/dev/null
    WAVORLY_BENCH_INSIDE=1 exec unshare -n -p -f -m --mount-proc "$0" "$@"
fi

ip link set lo up
work=$(mktemp -d /tmp/wavorly-bench-startup-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
"$build/bin/wavorly-standin" --port "$api_port" --port-file "$work/port" >"$work/standin.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && [ -s "$work/port" ] && break
    sleep 0.05
done
[ -s "$work/port" ] || { echo "the stand-in did not start"; cat "$work/standin.log"; exit 1; }
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(cat "$work/display")

# One session bus for all runs, as on a desktop; the app's keyring lookup goes over it, and whatever it
# starts keeps its files in the scratch folder.
export HOME=$work/session XDG_CONFIG_HOME=$work/session/.config XDG_DATA_HOME=$work/session/.local/share \
    XDG_CACHE_HOME=$work/session/.cache XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- bash -c '
    set -euo pipefail
    work=$1 runs=$2 app=$3 bare=$4
    # A fresh user each run: no cached configuration, no account, no saved stations.
    run_app() {
        rm -rf "$work/home"
        mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/home/.cache"
        HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
            XDG_CACHE_HOME=$work/home/.cache "$app" 2>>"$work/app.log"
    }
    run_bare() { env $bare_env "$bare" 2>>"$work/bare.log"; }
    bare_env=""
    first=$(run_app)
    # The bare window draws as the app does: the renderer it chose (unless QT_QUICK_BACKEND says).
    case "$first" in *renderer=software*) [ -n "${QT_QUICK_BACKEND:-}" ] || bare_env=QT_QUICK_BACKEND=software ;; esac
    run_bare >/dev/null
    for i in $(seq "$runs"); do
        if [ $((i % 2)) -eq 1 ]; then run_bare; run_app; else run_app; run_bare; fi
    done' _ "$work" "$runs" "$build/bench/bench_startup" "$build/bench/bench_bare_window" | tee "$work/runs" ||
    { echo "a run failed:"; tail -n 20 "$work"/*.log 2>/dev/null; exit 1; }

# Medians and the ratio.
awk '
    function value(key,   i, kv) {
        for (i = 1; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == key) return kv[2] }
        return ""
    }
    function median(list, n,   i, j, t) {
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && list[j - 1] > list[j]; --j) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
        return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    {
        k = value("kind"); n[k]++
        ms[k, n[k]] = value("start_ms"); rss[k, n[k]] = value("resident_kib") / 1024; renderer[k] = value("renderer")
    }
    END {
        if (!n["app"] || !n["bare"]) { print "no complete runs"; exit 1 }
        printf "\n%-12s %5s %28s %22s  %s\n", "", "runs", "median ms from process start", "median resident MiB", "renderer"
        split("bare app", kinds, " ")
        for (x = 1; x <= 2; ++x) {
            k = kinds[x]
            for (i = 1; i <= n[k]; ++i) { a[i] = ms[k, i]; b[i] = rss[k, i] }
            m[k] = median(a, n[k])
            printf "%-12s %5d %28.1f %22.0f  %s\n", (k == "app" ? "app" : "bare window"), n[k], m[k], median(b, n[k]), renderer[k]
        }
        printf "\nfirst painted station row / bare window first frame: %.2f\n", m["app"] / m["bare"]
    }' "$work/runs"
