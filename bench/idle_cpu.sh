#!/usr/bin/env bash
# What the application costs while nobody touches it: the CPU time of the real program over a quiet stretch,
# beside two references measured the same way at the same time on the same display (bench/bench_plainwindow.cpp):
# a plain Qt window, and the same window with one small marker redrawn 20 times a second (the kit's calm frame
# rate), the least a window with one continuous motion costs there (the workspace keeps the brand mark and the
# line's pulse moving).
#
#   bench/idle_cpu.sh [ROUNDS]        (default 5; the median of the rounds is printed)
#
# Cases, each on a private virtual display (Xvfb) with a private session bus and keyring:
#   login      the sign-in window of a first start;
#   workspace  the workspace of a remembered account signed in again at start-up against the stand-in platform
#              (tools/demoplatform.cpp), its SIP line registered at a sipp registrar;
#   minimised  that window minimised: unmapped, as a window manager minimises it (there is no window manager on
#              the virtual display).
# Each case settles (IDLE_SETTLE seconds, default 5), then measures IDLE_SECONDS (default 10): the time the
# process's threads spent on a CPU (/proc/PID/task/*/schedstat, in nanoseconds; a thread that ends meanwhile
# is left out, one that starts counts whole) and utime+stime of
# /proc/PID/stat (in clock ticks, coarse), both as a percentage of one core.
#
# The platform's instances are build settings, so the program is built in the build directory of
# tools/screenshots (SCREENSHOT_BUILD_DIR, default build-screenshots) with the stand-in platform's ports; a
# later run only rebuilds what the new ports touch. The machine may be shared: compare the program with the
# reference of the same run, and prefer several rounds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${SCREENSHOT_BUILD_DIR:-$root/build-screenshots}
ROUNDS=${1:-5}
SETTLE=${IDLE_SETTLE:-5}
SECONDS_MEASURED=${IDLE_SECONDS:-10}
WIDTH=1280
HEIGHT=800
DEMO_COMPANY=clinica-norte
DEMO_USER=laura@clinicanorte.co

free_udp_port() {
    python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# ---- Inside the virtual display and the private keyring ----

# The time each live thread of the process has spent on a CPU: one "TID NANOSECONDS" line per thread.
cpu_sample() {
    local file tid ns _
    for file in /proc/"$1"/task/*/schedstat; do
        read -r ns _ <"$file" 2>/dev/null || continue
        tid=${file%/schedstat}
        echo "${tid##*/} $ns"
    done
}

# Nanoseconds spent between two samples of the same process. A thread that ended in between takes its time with
# it, so a plain difference of the two sums can be negative: a thread counts for what it added while both samples
# saw it, and one born in between (or whose number was taken again) for all of its time.
cpu_delta() {
    awk 'NR == FNR { before[$1] = $2; next }
        { add += ($1 in before && $2 >= before[$1]) ? $2 - before[$1] : $2 }
        END { printf "%d\n", add }' <(echo "$1") <(echo "$2")
}

# utime + stime of the whole process, in clock ticks (exited threads included).
cpu_ticks() {
    sed 's/.*) //' /proc/"$1"/stat | awk '{ print $12 + $13 }'
}

app_pid=
ref_pid=
mark_pid=

start_app() {
    LANG=es_CO.UTF-8 "$app" -geometry "${WIDTH}x${HEIGHT}+0+0" >>"$scratch/app.log" 2>&1 &
    app_pid=$!
    # The references beside it, on the other two thirds of the display.
    "$build/bench/bench_plainwindow" -geometry "${WIDTH}x${HEIGHT}+${WIDTH}+0" >>"$scratch/reference.log" 2>&1 &
    ref_pid=$!
    "$build/bench/bench_plainwindow" --marker -geometry "${WIDTH}x${HEIGHT}+$((2 * WIDTH))+0" >>"$scratch/reference.log" 2>&1 &
    mark_pid=$!
}

stop_app() {
    local pid
    for pid in $app_pid $ref_pid $mark_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    app_pid=
    ref_pid=
    mark_pid=
}

fresh_preferences() {
    rm -rf "$XDG_CONFIG_HOME/Tarnel"
    "$build/tests/support/tarnel-demo" prefs "$@"
}

# Measures the three processes over the same stretch; appends "CASE APP% REF% MARK% APPTICK% REFTICK% MARKTICK%"
# to the results.
measure() {
    local name=$1
    sleep "$SETTLE"
    local hz start end a0 a1 r0 r1 m0 m1 at0 at1 rt0 rt1 mt0 mt1
    hz=$(getconf CLK_TCK)
    a0=$(cpu_sample "$app_pid")
    r0=$(cpu_sample "$ref_pid")
    m0=$(cpu_sample "$mark_pid")
    at0=$(cpu_ticks "$app_pid")
    rt0=$(cpu_ticks "$ref_pid")
    mt0=$(cpu_ticks "$mark_pid")
    start=$(date +%s%N)
    sleep "$SECONDS_MEASURED"
    a1=$(cpu_sample "$app_pid")
    r1=$(cpu_sample "$ref_pid")
    m1=$(cpu_sample "$mark_pid")
    at1=$(cpu_ticks "$app_pid")
    rt1=$(cpu_ticks "$ref_pid")
    mt1=$(cpu_ticks "$mark_pid")
    end=$(date +%s%N)
    awk -v n="$name" -v w="$((end - start))" -v a="$(cpu_delta "$a0" "$a1")" -v r="$(cpu_delta "$r0" "$r1")" \
        -v m="$(cpu_delta "$m0" "$m1")" \
        -v at="$((at1 - at0))" -v rt="$((rt1 - rt0))" -v mt="$((mt1 - mt0))" -v hz="$hz" \
        'BEGIN { t = hz * w / 1e9; printf "%s %.3f %.3f %.3f %.2f %.2f %.2f\n", n, 100 * a / w, 100 * r / w, 100 * m / w, 100 * at / t, 100 * rt / t, 100 * mt / t }' |
        tee -a "$scratch/results"
}

window_of() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1
}

case_login() {
    fresh_preferences "pbxAppearance=light"
    start_app
    measure login
    stop_app
}

# The workspace of a remembered account, signed in again at start-up, with the line registered; then minimised.
case_workspace() {
    local origin="http://127.0.0.1:$DEMO_PORT_1"
    fresh_preferences "pbxAppearance=light"
    "$build/tests/support/tarnel-demo" remember "$origin" "$DEMO_COMPANY" "$DEMO_USER"
    # A throwaway password, handed over on standard input only.
    head -c 18 /dev/urandom | base64 | tr -d '\n' |
        "$app" --store-web-credential "pbx-web|$origin|$DEMO_COMPANY|$DEMO_USER"
    local registered_before
    registered_before=$(grep -c 'SIP/2.0 200 OK' "$scratch/registrar-messages.log" 2>/dev/null || true)
    start_app
    local waited=0
    until [ "$(grep -c 'SIP/2.0 200 OK' "$scratch/registrar-messages.log" 2>/dev/null || true)" -gt "$registered_before" ]; do
        sleep 0.2
        waited=$((waited + 1))
        [ "$waited" -lt 150 ] || { echo "idle_cpu: the line did not register" >&2; stop_app; return 1; }
    done
    measure workspace

    local app_window ref_window mark_window
    app_window=$(window_of '^Tarnel$')
    ref_window=$(window_of '^Referencia$')
    mark_window=$(window_of '^Referencia con marcador$')
    [ -n "$app_window" ] && [ -n "$ref_window" ] && [ -n "$mark_window" ] ||
        { echo "idle_cpu: no window to minimise" >&2; stop_app; return 1; }
    xdotool windowunmap --sync "$app_window"
    xdotool windowunmap --sync "$ref_window"
    xdotool windowunmap --sync "$mark_window"
    measure minimised
    stop_app
}

# A sound server of the run's own with a silent speaker and microphone, so that the line may connect.
sound_pid=
start_sound() {
    command -v pulseaudio >/dev/null || return 0
    mkdir -p "$XDG_RUNTIME_DIR/pulse"
    local socket="$XDG_RUNTIME_DIR/pulse/native"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes --realtime=no \
        --high-priority=no --log-level=error -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" \
        -L "module-null-sink sink_name=speaker" -L "module-null-source source_name=microphone" \
        >>"$scratch/sound.log" 2>&1 &
    sound_pid=$!
    export PULSE_SERVER="unix:$socket"
    for _ in $(seq 50); do
        [ -S "$socket" ] && break
        sleep 0.1
    done
    sleep 1
}

stop_inside() {
    stop_app
    if [ -n "$sound_pid" ]; then
        kill "$sound_pid" 2>/dev/null || true
        wait "$sound_pid" 2>/dev/null || true
    fi
}

if [ "${TARNEL_IDLE_INSIDE:-}" = 1 ]; then
    scratch=$2
    app=$3
    trap stop_inside EXIT
    start_sound
    for round in $(seq "$ROUNDS"); do
        echo "round $round of $ROUNDS"
        case_login
        case_workspace
    done
    exit 0
fi

# ---- Outside: build, start the stand-in platform and the registrar, then measure inside ----

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnel-idle.XXXXXX")
demo_pid=
sipp_pid=
cleanup() {
    if [ -n "$sipp_pid" ]; then
        kill "$sipp_pid" 2>/dev/null || true
        wait "$sipp_pid" 2>/dev/null || true
    fi
    if [ -n "$demo_pid" ]; then
        exec 7>&- 2>/dev/null || true
        wait "$demo_pid" 2>/dev/null || true
    fi
    if [ -n "${IDLE_KEEP_LOGS:-}" ]; then
        cp "$scratch"/*.log "$IDLE_KEEP_LOGS"/ 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

jobs=${IDLE_JOBS:-3}
quietly() {
    "$@" >"$scratch/build.log" 2>&1 || { tail -30 "$scratch/build.log" >&2; echo "idle_cpu: failed: $*" >&2; exit 1; }
}
if [ ! -f "$build/build.ninja" ]; then
    quietly cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
quietly cmake --build "$build" --target tarnel-demo bench_plainwindow --parallel "$jobs"

# The line's registrar: extension 1001 with a throwaway password that the platform hands over on import.
TARNEL_DEMO_SIP_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=\n')
TARNEL_DEMO_SIP_PORT=$(free_udp_port)
sed -e 's/username="alice"/username="1001"/' -e "s/password=\"test-password\"/password=\"$TARNEL_DEMO_SIP_PASSWORD\"/" \
    "$root/tests/sip/registrar_callee.xml" >"$scratch/registrar.xml"
sipp -sf "$scratch/registrar.xml" -i 127.0.0.1 -p "$TARNEL_DEMO_SIP_PORT" -t u1 -mi 127.0.0.1 \
    -mp "$(free_udp_port)" -key sdp_port "$(free_udp_port)" -key expires 600 -trace_msg \
    -message_file "$scratch/registrar-messages.log" -nostdin >"$scratch/sipp.log" 2>&1 </dev/null &
sipp_pid=$!

mkfifo "$scratch/demo.in"
TARNEL_DEMO_SIP_PORT=$TARNEL_DEMO_SIP_PORT TARNEL_DEMO_SIP_PASSWORD=$TARNEL_DEMO_SIP_PASSWORD \
    "$build/tests/support/tarnel-demo" serve <"$scratch/demo.in" >"$scratch/demo.ports" 2>"$scratch/demo.log" &
demo_pid=$!
exec 7>"$scratch/demo.in"
for _ in $(seq 100); do
    grep -q '^PORTS' "$scratch/demo.ports" && break
    sleep 0.1
done
read -r _ DEMO_PORT_1 DEMO_PORT_2 <"$scratch/demo.ports" || { echo "idle_cpu: no platform" >&2; exit 1; }
export DEMO_PORT_1 DEMO_PORT_2

quietly cmake -S "$root" -B "$build" \
    -DTARNEL_PRESET_1_ORIGIN="http://127.0.0.1:$DEMO_PORT_1" \
    -DTARNEL_PRESET_2_ORIGIN="http://localhost:$DEMO_PORT_2"
quietly cmake --build "$build" --target tarnel --parallel "$jobs"

TARNEL_IDLE_INSIDE=1 sh "$root/tests/phone/with-private-keyring.sh" \
    xvfb-run -a -s "-screen 0 $((3 * WIDTH))x${HEIGHT}x24 -nolisten tcp" \
    env TARNEL_IDLE_INSIDE=1 QT_QPA_PLATFORM=xcb "$0" "$ROUNDS" "$scratch" "${IDLE_APP:-$build/src/tarnel}"

echo
echo "Median of $ROUNDS rounds, % of one core over ${SECONDS_MEASURED} s (schedstat; utime+stime in brackets):"
printf '%-10s %18s %18s %18s\n' case tarnel "plain Qt window" "with one marker"
for name in login workspace minimised; do
    # The median of each column on its own.
    median() { grep "^$name " "$scratch/results" | awk -v c="$1" '{ print $c }' | sort -g | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : "-" }'; }
    printf '%-10s %9s (%5s) %9s (%5s) %9s (%5s)\n' "$name" "$(median 2)" "$(median 5)" "$(median 3)" "$(median 6)" \
        "$(median 4)" "$(median 7)"
done
