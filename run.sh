#!/usr/bin/env bash
# Installs what is missing, builds and runs the system on the simulated chassis, in the
# sandbox, reachable from this host (TCP port 5000 once the control servers run). Ctrl-C
# stops everything.
#   ./run.sh [--chassis FILE]   (default: the 34-port chassis)
set -euo pipefail
cd "$(dirname "$0")"

platform/okl_install_deps run.sh

build=${OKL_RUN_BUILD_DIR:-build-run}
export CCACHE_NOHASHDIR=1 CCACHE_BASEDIR=$PWD
mkdir -p "$build"
log=$build/run-build.log

# Only what runs is built. The compiler's output goes to the log and is shown when the
# build fails; meanwhile one line shows how far it is.
progress() {
  local line pct=""
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
      pct=${BASH_REMATCH[1]}
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      pct=$((100 * BASH_REMATCH[1] / BASH_REMATCH[2]))
    else
      continue
    fi
    [ -t 1 ] && printf '\rrun.sh: building in %s ... %3s%%' "$build" "$pct"
  done
  return 0
}

echo "run.sh: building in $build (the first build takes minutes; log: $log)"
: >"$log"
status=0
{
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOKL_SANITIZE=OFF 2>&1 &&
    cmake --build "$build" --target okl_run -j "$(nproc 2>/dev/null || echo 2)" 2>&1
} | progress || status=$?
[ -t 1 ] && printf '\n'
if [ "$status" != 0 ]; then
  cat "$log" >&2
  echo "run.sh: the build failed (log: $log)" >&2
  exit 1
fi
echo "run.sh: built; starting the system (Ctrl-C stops it)"
exec platform/okl_sandbox --host-net --keep --build "$build" "$@" -- platform/okl_start
