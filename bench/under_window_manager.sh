#!/usr/bin/env bash
# Runs a command on the current X display with a window manager, as on a person's desktop.
# Without one, GDK looks for a window manager again at every frame it paints: a blocking
# X round trip that waits behind everything the server has queued, 20–50 ms on a busy
# virtual display, which no desktop session ever shows and which would hide our own stalls.
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
# The window manager is ready once it has named its check window on the root.
ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
for _ in $(seq 200); do
  ready && break
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.05
done
ready || { echo "the window manager did not start" >&2; exit 1; }
"$@"
