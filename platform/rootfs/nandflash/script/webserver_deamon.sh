#!/usr/bin/env bash
# Stand-in for the device's web-server start script: starts the web server (thttpd,
# BusyBox httpd) on the web root /nandflash/webserver/thttpd/www, CGI programs in its
# cgi-bin/, with this environment (OKL_ROOT reaches the CGI programs). Port 80 where the
# sandbox has its own network, else 8080 on the loopback address. The call is logged to
# $OKL_ROOT/tmp/standin.log; a second call while the server runs does nothing.
set -u
me=webserver_deamon.sh

root=${OKL_ROOT:-}
while [ "${root%/}" != "$root" ]; do root=${root%/}; done
if [ -z "$root" ] || [ ! -d "$root" ]; then
  echo "$me: OKL_ROOT is not set to a directory; refusing to touch host paths" >&2
  exit 1
fi
line=$me
for a in "$@"; do line+=" ${a@Q}"; done
mkdir -p "$root/tmp" && printf '%s\n' "$line" >>"$root/tmp/standin.log"

www=$root/nandflash/webserver/thttpd/www
pidfile=$root/var/run/thttpd.pid
mkdir -p "$www/cgi-bin" "$root/var/run"
if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
  exit 0
fi
for port in 80 127.0.0.1:8080; do
  thttpd -p "$port" -h "$www" </dev/null >/dev/null 2>>"$root/var/log/messages" &
  pid=$!
  sleep 0.3
  if kill -0 "$pid" 2>/dev/null; then
    echo "$pid" >"$pidfile"
    echo "$me: web server on port $port (pid $pid)" >&2
    exit 0
  fi
done
echo "$me: web server did not start" >&2
exit 1
