#!/usr/bin/env bash
# Builds and runs the system on the simulated chassis, in the sandbox, reachable from this
# host (TCP port 5000 once the control servers run). Ctrl-C stops everything.
#   ./run.sh [--chassis FILE]   (default: the 34-port chassis)
set -euo pipefail
cd "$(dirname "$0")"
build=${OKL_RUN_BUILD_DIR:-build-run}
export CCACHE_NOHASHDIR=1 CCACHE_BASEDIR=$PWD
mkdir -p "$build"
# Only what runs is built, quietly; the build's output is shown when it fails.
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOKL_SANITIZE=OFF &&
       cmake --build "$build" --target okl_run -j "$(nproc 2>/dev/null || echo 2)"; } >"$build/run-build.log" 2>&1; then
  cat "$build/run-build.log" >&2
  echo "run.sh: the build failed (log: $build/run-build.log)" >&2
  exit 1
fi
exec platform/okl_sandbox --host-net --keep --build "$build" "$@" -- platform/okl_start
