#!/usr/bin/env bash
# Runs a command as from a terminal on a desktop: DISPLAY names an X server
# with the core fonts (an Xvfb of this script's own, stopped after) and
# WAYLAND_DISPLAY is set. No test may reach that display: a test that wants
# a window starts its own server, and one that means none gets no display.
# The server logs every client that connects, and one that did fails the
# run with its pid, even when the command passed.
#   with_desktop_display.sh sorvex_game_tests --gtest_filter=...
set -euo pipefail
command -v Xvfb >/dev/null || { echo "with_desktop_display: Xvfb is missing (scripts/setup installs it)" >&2; exit 2; }
work=$(mktemp -d)
xvfb=
stop_server() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT
# The audit log names each connection with the client's pid (level 4: the
# lower levels leave local connections out).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -audit 4 3>"$work/number" 2>"$work/server.log" &
xvfb=$!
# The server writes its display number once it accepts clients; a loaded
# machine may take a while, not for ever.
number=
for _ in $(seq 600); do
  if read -r number <"$work/number" 2>/dev/null; then break; fi
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$number" ]; then
  echo "with_desktop_display: Xvfb did not report a display; its log:" >&2
  cat "$work/server.log" >&2
  exit 2
fi
echo "== with_desktop_display: DISPLAY=:$number WAYLAND_DISPLAY=wayland-0 $*"
status=0
DISPLAY=":$number" WAYLAND_DISPLAY=wayland-0 "$@" || status=$?
# Stopping the server writes out what it logged last.
stop_server
if grep -q "connected from" "$work/server.log"; then
  echo "with_desktop_display: a test reached the session's display :$number:" >&2
  grep "connected from" "$work/server.log" >&2
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
