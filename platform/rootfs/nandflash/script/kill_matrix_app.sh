#!/usr/bin/env bash
# Stand-in for the device's application stop script: ends the main application (its
# control servers end with it) and the environment monitor inside the sandbox. The call
# is logged to $OKL_ROOT/tmp/standin.log.
set -u
me=kill_matrix_app.sh

root=${OKL_ROOT:-}
while [ "${root%/}" != "$root" ]; do root=${root%/}; done
if [ -z "$root" ] || [ ! -d "$root" ]; then
  echo "$me: OKL_ROOT is not set to a directory; refusing to touch host paths" >&2
  exit 1
fi
line=$me
for a in "$@"; do line+=" ${a@Q}"; done
mkdir -p "$root/tmp" && printf '%s\n' "$line" >>"$root/tmp/standin.log"

# The sandbox is a pid namespace of its own: only its processes are seen here.
for prog in okl_hub okl_sentry; do
  for pid in $(pgrep -x "$prog"); do
    kill -TERM "$pid" 2>/dev/null
  done
done
for _ in $(seq 1 50); do
  pgrep -x okl_hub >/dev/null || exit 0
  sleep 0.1
done
exit 0
