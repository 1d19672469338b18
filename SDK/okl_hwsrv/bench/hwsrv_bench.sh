#!/usr/bin/env bash
# Start-up time, idle CPU and memory of okl_hwsrv on the simulated chassis.
#   SDK/okl_hwsrv/bench/hwsrv_bench.sh [--build DIR] [--chassis FILE] [--pace] [--idle SECONDS]
# Build DIR without sanitizers (e.g. build-run, as ./run.sh makes it) for real figures.
# Prints: the start-up time from "Get Device LOCK" to "INIT over time" and its ratio to the
# mandated waits W = 3 s + 100 ms x (highest present card slot - 1) + 3 s + 20 ms x slot
# count; the CPU of the idle server (cards polled, nothing changing) over the idle period
# in per cent of one CPU; VmRSS and VmHWM after start-up and after the idle period.
set -euo pipefail

if [ -z "${OKL_SANDBOX_INNER:-}" ]; then
  here=$(cd "$(dirname "$0")" && pwd)
  src=$(cd "$here/../../.." && pwd)
  build=$src/build-run
  sandbox_args=()
  idle=60
  while [ $# -gt 0 ]; do
    case "$1" in
      --build) build=$2; shift 2 ;;
      --chassis) sandbox_args+=(--chassis "$2"); shift 2 ;;
      --pace) sandbox_args+=(--sim-arg --pace); shift ;;
      --idle) idle=$2; shift 2 ;;
      *) echo "hwsrv_bench: unknown option $1" >&2; exit 2 ;;
    esac
  done
  exec "$src/platform/okl_sandbox" --build "$build" "${sandbox_args[@]}" -- "$here/hwsrv_bench.sh" --idle "$idle"
fi

idle=${2:-60}
log=$OKL_ROOT/var/log/messages
okl_hwsrv 2>>"$log" &
pid=$!
for _ in $(seq 1 1200); do
  grep -q "INIT over time =" "$log" && break
  sleep 0.1
done
grep -q "INIT over time =" "$log" || { echo "hwsrv_bench: start-up did not end" >&2; exit 1; }

times=$(grep "INIT over time =" "$log" | sed -E 's/.*INIT over time =([0-9]+\.[0-9]+) -- ([0-9]+)\.([0-9]+);.*/\1 \2 \3/')
ports=$(grep -m1 "Device Type ID = " "$log" | sed -E 's/.*Device Type ID = ([0-9]+).*/\1/')
slots=$((ports / 2))
highest=$(grep "workstatus change to 1 " "$log" | sed -E 's/.*Slot\[([0-9]+)\].*/\1/' | sort -n | tail -1)
read -r lock over_s over_us <<<"$times"
# The microseconds of the log lines are printed without leading zeros.
awk -v lock="$lock" -v s="$over_s" -v us="$over_us" -v hi="${highest:-1}" -v n="$slots" 'BEGIN {
  split(lock, l, "."); t = (s + us / 1e6) - (l[1] + l[2] / 1e6);
  w = 3 + 0.1 * (hi - 1) + 3 + 0.02 * n;
  printf "start-up: %.3f s, W = %.3f s (highest card slot %d, %d slots), ratio %.3f\n", t, w, hi, n, t / w }'

mem() { grep -E "^(VmRSS|VmHWM):" "/proc/$pid/status" | tr -s ' \t' ' ' | tr '\n' ' '; }
echo "memory after start-up: $(mem)"
sleep 5  # the first polls after start-up
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
t0=$(ticks)
sleep "$idle"
t1=$(ticks)
hz=$(getconf CLK_TCK)
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v d="$idle" 'BEGIN { printf "idle CPU over %d s: %.2f %% of one CPU\n", d, 100 * (b - a) / hz / d }'
echo "memory after the idle period: $(mem)"
kill -TERM "$pid"
wait "$pid"
