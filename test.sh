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
# in its own sandbox: run more of them at once than there are processors.
ctest --test-dir "$build" --output-on-failure -j "${OKL_TEST_JOBS:-$((jobs * 4))}" "$@"
