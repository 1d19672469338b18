#!/usr/bin/env bash
# Installs what is missing, builds (with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test. The exit status is the tests'.
set -euo pipefail
cd "$(dirname "$0")"
start_load_pm=$(awk '{ printf "%d", $1 * 1000 }' /proc/loadavg)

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
# in its own sandbox, so more of them run at once than there are free processors; how many
# follows what this machine has free now (idle processors, available memory), since other
# work beside the suite slows every test's programs alike. OKL_TEST_JOBS overrides it.
test_jobs() {
  local cpus idle_pm mem_mb free_cpus by_mem n
  cpus=$(nproc 2>/dev/null || echo 2)
  # Idle share of all processors over two seconds, in thousandths of one processor.
  idle_pm=$(awk 'NR == 1 { print $5 + $6 }' /proc/stat)
  local total0; total0=$(awk 'NR == 1 { s = 0; for (i = 2; i <= NF; i++) s += $i; print s }' /proc/stat)
  sleep 2
  local idle1 total1
  idle1=$(awk 'NR == 1 { print $5 + $6 }' /proc/stat)
  total1=$(awk 'NR == 1 { s = 0; for (i = 2; i <= NF; i++) s += $i; print s }' /proc/stat)
  if [ "$total1" -gt "$total0" ]; then
    idle_pm=$(( (idle1 - idle_pm) * cpus * 1000 / (total1 - total0) ))
  else
    idle_pm=$(( cpus * 1000 ))
  fi
  # The load average counts work that waits for a processor too; it is the one taken before
  # this script's own build, which would otherwise count against the tests.
  free_cpus=$(( cpus * 1000 - start_load_pm ))
  [ "$idle_pm" -lt "$free_cpus" ] && free_cpus=$idle_pm
  n=$(( free_cpus * 3 / 1000 ))
  mem_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
  by_mem=$(( mem_mb / 400 ))
  [ "$n" -gt "$by_mem" ] && n=$by_mem
  [ "$n" -gt $(( cpus * 3 )) ] && n=$(( cpus * 3 ))
  [ "$n" -lt 2 ] && n=2
  echo "$n"
}
test_jobs=${OKL_TEST_JOBS:-$(test_jobs)}
echo "test.sh: running the tests, $test_jobs at once"
ctest --test-dir "$build" --output-on-failure -j "$test_jobs" "$@"
