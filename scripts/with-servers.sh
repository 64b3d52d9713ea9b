#!/usr/bin/env bash
# Runs a command with an X server (Xvfb) and a JACK server on its dummy backend, started here and
# stopped by pid afterwards: scripts/with-servers.sh <command...>
# The command sees DISPLAY and runs against the JACK server named "brisamund-test".
set -uo pipefail
display=":97"
export DISPLAY=$display
export JACK_DEFAULT_SERVER=brisamund-test
export JACK_NO_AUDIO_RESERVATION=1
log=$(mktemp -d)

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$log/xvfb.log" 2>&1 &
xvfb_pid=$!
jackd --no-realtime -n brisamund-test -d dummy -r 48000 -p 256 >"$log/jackd.log" 2>&1 &
jack_pid=$!

stop() {
  kill "$jack_pid" "$xvfb_pid" 2>/dev/null
  wait "$jack_pid" "$xvfb_pid" 2>/dev/null
  rm -rf "$log"
}
trap stop EXIT

# Wait until both answer (at most 10 s each).
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
for _ in $(seq 100); do jack_lsp -s brisamund-test >/dev/null 2>&1 && break; sleep 0.1; done
if ! kill -0 "$xvfb_pid" 2>/dev/null; then echo "Xvfb did not start:"; cat "$log/xvfb.log"; exit 1; fi
if ! kill -0 "$jack_pid" 2>/dev/null; then echo "jackd did not start:"; cat "$log/jackd.log"; exit 1; fi

"$@"
