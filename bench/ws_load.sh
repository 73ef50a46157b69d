#!/usr/bin/env bash
# Messages/s and latency of rfdock against a bare Beast echo server with the same worker count, in
# one run, at 1, 16 and 256 sessions, interleaved over several rounds (report the best of each);
# the service's voluntary context switches per message at 1 session; then its memory with 400 idle
# logged-in sessions. With a second rfdock binary (an earlier build), it runs in the same rounds.
#   bench/ws_load.sh [build-dir] [seconds] [rounds] [baseline-rfdock]
set -euo pipefail
build=${1:-build}
seconds=${2:-5}
rounds=${3:-1}
baseline=${4:-}
bin=$(cd "$build/bin" && pwd)
workers=4
pids=()
homes=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "${homes[@]}"' EXIT

# start_rfdock BINARY PORT: runs it with a home of its own; sets `pass` to its login password.
# Called in this shell, not in $(...), so that its pid reaches `pids`.
start_rfdock() {
    local home
    home=$(mktemp -d)
    homes+=("$home")
    HOME=$home RFDOCK_HOME=$home "$1" "rfdock://start/?-p&$2" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do curl -sf "http://127.0.0.1:$2/ping" >/dev/null && break; sleep 0.05; done
    pass=$(sed -n 's/^pass = //p' "$home/.tesmar/rfdock/etc/rfdock.conf")
}

# Voluntary context switches of every thread of a process.
switches() {
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

port=$((20000 + RANDOM % 20000))
start_rfdock "$bin/rfdock" $port
pass_rf=$pass
pid_rf=${pids[-1]}
"$bin/ws_echo_server" $((port + 1)) $workers &
pids+=($!)
if [ -n "$baseline" ]; then
    start_rfdock "$baseline" $((port + 2))
    pass_base=$pass
    pid_base=${pids[-1]}
fi
sleep 0.2

rate() { sed -n 's/.*messages\/s=\([0-9]*\).*/\1/p' <<<"$1"; }

for n in 1 16 256; do
    for round in $(seq "$rounds"); do
        a=$("$bin/ws_load" --port $port --sessions $n --seconds "$seconds" --pass "$pass_rf")
        b=$("$bin/ws_load" --port $((port + 1)) --sessions $n --seconds "$seconds")
        echo "N=$n round $round rfdock:   $a"
        echo "N=$n round $round echo:     $b"
        awk -v a="$(rate "$a")" -v b="$(rate "$b")" -v n=$n 'BEGIN { printf "N=%d ratio rfdock/echo = %.2f\n", n, a / b }'
        if [ -n "$baseline" ]; then
            c=$("$bin/ws_load" --port $((port + 2)) --sessions $n --seconds "$seconds" --pass "$pass_base")
            echo "N=$n round $round baseline: $c"
            awk -v a="$(rate "$c")" -v b="$(rate "$b")" -v n=$n 'BEGIN { printf "N=%d ratio baseline/echo = %.2f\n", n, a / b }'
        fi
    done
done

# switches_per_message PID PORT PASS NAME
switches_per_message() {
    local before after a
    before=$(switches "$1")
    a=$("$bin/ws_load" --port "$2" --sessions 1 --seconds 3 --pass "$3")
    after=$(switches "$1")
    awk -v s=$((after - before)) -v r="$(rate "$a")" -v name="$4" \
        'BEGIN { printf "%s context switches per message at 1 session: %.2f (%d switches, %d messages)\n", name, s / (3 * r), s, 3 * r }'
}
switches_per_message "$pid_rf" $port "$pass_rf" rfdock
if [ -n "$baseline" ]; then
    switches_per_message "$pid_base" $((port + 2)) "$pass_base" baseline
fi
"$bin/ws_load" --port $port --sessions 400 --seconds 1 --pass "$pass_rf" --idle --pid "$pid_rf"
