# A local Icecast station on 127.0.0.1 for the run command: one MP3 mount whose song title changes
# every 20 s. Sourced by scripts/run; start_demo_station <folder> <port>, stop_demo_station.

_demo_pids=()

start_demo_station() {
    local dir=$1 port=$2
    rm -rf "$dir"
    mkdir -p "$dir/log"
    chmod 755 "$dir"
    DEMO_SOURCE_PW=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
    DEMO_ADMIN_PW=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
    local owner=""
    if [ "$(id -u)" -eq 0 ]; then
        # Icecast will not run as root; it drops to nobody, who must be able to write its logs.
        chmod 777 "$dir/log"
        owner="<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
    fi
    cat >"$dir/icecast.xml" <<XML
<icecast>
  <location>loopback</location><admin>demo@127.0.0.1</admin><hostname>127.0.0.1</hostname>
  <limits><clients>50</clients><sources>4</sources><burst-on-connect>0</burst-on-connect></limits>
  <authentication>
    <source-password>$DEMO_SOURCE_PW</source-password><relay-password>$DEMO_SOURCE_PW</relay-password>
    <admin-user>admin</admin-user><admin-password>$DEMO_ADMIN_PW</admin-password>
  </authentication>
  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <mount type="default"><charset>UTF-8</charset></mount>
  <paths><basedir>$dir</basedir><logdir>$dir/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>$owner</security>
</icecast>
XML
    icecast2 -c "$dir/icecast.xml" >"$dir/icecast.out" 2>&1 &
    _demo_pids+=($!)
    local i
    for i in $(seq 50); do
        curl -fs -o /dev/null -u "admin:$DEMO_ADMIN_PW" "http://127.0.0.1:$port/admin/listmounts" && break
        sleep 0.1
    done
    # A slow chord rather than a bare test tone.
    ffmpeg -nostdin -loglevel error -re -f lavfi \
        -i "aevalsrc=0.2*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.25*t))+0.15*sin(2*PI*277.2*t)+0.12*sin(2*PI*329.6*t):s=44100" \
        -ac 2 -c:a libmp3lame -b:a 128k -content_type audio/mpeg -ice_name "Wavorly Demo FM" -f mp3 \
        "icecast://source:$DEMO_SOURCE_PW@127.0.0.1:$port/demo" >"$dir/ffmpeg.out" 2>&1 &
    _demo_pids+=($!)
    (
        titles=("Café Tacvba - Déjà Vu" "Night Drive - Loopback Sessions" "The Sine Waves - A Minor Chord")
        n=0
        while sleep 2; do
            title=${titles[$((n % ${#titles[@]}))]}
            curl -fs -o /dev/null -u "admin:$DEMO_ADMIN_PW" -G "http://127.0.0.1:$port/admin/metadata" \
                --data-urlencode "mount=/demo" --data-urlencode "mode=updinfo" \
                --data-urlencode "song=$title" --data-urlencode "charset=UTF-8" || true
            n=$((n + 1))
            sleep 18
        done
    ) &
    _demo_pids+=($!)
}

stop_demo_station() {
    local pid
    for pid in "${_demo_pids[@]:-}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
    # Icecast runs as nobody after start; its pid is still ours to signal as root.
    for pid in "${_demo_pids[@]:-}"; do
        [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
    done
    _demo_pids=()
}

# Starts the demo station on a free port under the folder and waits until it streams; sets DEMO_URL.
# The caller stops it with stop_demo_station.
start_demo_station_on_free_port() {
    local port
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    start_demo_station "$1" "$port"
    DEMO_URL="http://127.0.0.1:$port/demo"
    for _ in $(seq 100); do
        # A live mount never ends: the time limit cuts the body, the status shows it answered.
        [ "$(curl -s -m 1 -o /dev/null -w '%{http_code}' "$DEMO_URL" || true)" = 200 ] && return 0
        sleep 0.1
    done
}
