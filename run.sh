#!/usr/bin/env bash
# Builds and runs the system on the simulated chassis, in the sandbox, reachable from this
# host (TCP port 5000 once the control servers run). Ctrl-C stops everything.
#   ./run.sh [--chassis FILE]   (default: the 34-port chassis)
set -euo pipefail
cd "$(dirname "$0")"
build=${OKL_RUN_BUILD_DIR:-build-run}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOKL_SANITIZE=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
exec platform/okl_sandbox --host-net --keep --build "$build" "$@" -- platform/okl_start
