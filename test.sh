#!/usr/bin/env bash
# Installs what is missing, builds (with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test. The exit status is the tests'.
set -euo pipefail
cd "$(dirname "$0")"

platform/okl_install_deps test.sh

# Objects are shared between build folders (the path of the folder is not part of the key).
export CCACHE_NOHASHDIR=1 CCACHE_BASEDIR=$PWD
build=${OKL_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DOKL_SANITIZE=ON
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Most whole-program tests wait on the simulated chassis and the programs' own timers, each
# in its own sandbox, so more of them run at once than there are free processors: three for
# every two processors free now (idle, no task waiting for it; each test's programs keep
# about one and a half busy), as far as the available memory goes; other work beside the
# suite slows every test's programs alike.
# OKL_TEST_JOBS overrides it.
test_jobs() {
  local cpus idle0 total0 idle1 total1 runnable=0 i free_cpus mem_mb n
  cpus=$(nproc 2>/dev/null || echo 2)
  # Idle time of the processors this script may run on (taskset), not of the whole machine.
  local allowed
  allowed=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)
  cpu_times() {
    awk -v list="$allowed" '
      BEGIN { n = split(list, parts, ","); for (i = 1; i <= n; i++) { m = split(parts[i], r, "-"); for (c = r[1]; c <= (m > 1 ? r[2] : r[1]); c++) ok["cpu" c] = 1 } }
      $1 in ok { for (i = 2; i <= NF; i++) s += $i; idle += $5 + $6 }
      END { print idle + 0, s + 0 }' /proc/stat
  }
  read -r idle0 total0 < <(cpu_times)
  # The load now: tasks ready to run (the 4th field of loadavg, less the awk that reads it), averaged over two seconds; the load average itself still counts the
  # work that ended minutes ago, this script's build above all.
  for i in 1 2 3 4 5 6 7 8 9 10; do
    runnable=$(( runnable + $(awk '{ split($4, n, "/"); print n[1] - 1 }' /proc/loadavg) ))
    sleep 0.2
  done
  read -r idle1 total1 < <(cpu_times)
  # Free processors in thousandths: the fewer of what the idle time and the ready tasks say.
  # Ready tasks are counted machine-wide: take this script's share of them.
  free_cpus=$(( cpus * 1000 - runnable * 100 * cpus / $(getconf _NPROCESSORS_ONLN 2>/dev/null || echo "$cpus") ))
  if [ "$total1" -gt "$total0" ]; then
    local idle_pm=$(( (idle1 - idle0) * cpus * 1000 / (total1 - total0) ))
    [ "$idle_pm" -lt "$free_cpus" ] && free_cpus=$idle_pm
  fi
  # Rounded to the nearest: an idle 2-core machine shows some 1.9 processors free (this
  # script's own sampling among them), which must still give three.
  n=$(( (free_cpus * 3 + 1000) / 2000 ))
  mem_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
  [ "$n" -gt $(( mem_mb / 400 )) ] && n=$(( mem_mb / 400 ))
  [ "$n" -gt $(( cpus * 3 )) ] && n=$(( cpus * 3 ))
  [ "$n" -lt 2 ] && n=2
  echo "$n"
}
test_jobs=${OKL_TEST_JOBS:-$(test_jobs)}
echo "test.sh: running the tests, $test_jobs at once"
ctest --test-dir "$build" --output-on-failure -j "$test_jobs" "$@"
