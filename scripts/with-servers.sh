#!/usr/bin/env bash
# Runs a command with its own X server (Xvfb) and its own JACK server on the dummy backend, both
# started here and stopped by pid afterwards: scripts/with-servers.sh <command...>
# Two runs on one machine never meet: Xvfb picks a free display itself (-displayfd) and the JACK
# server gets a name of its own. The command sees DISPLAY and JACK_DEFAULT_SERVER; JACK clients
# never start a server of their own (JACK_NO_START_SERVER). A server that does not come up within
# WITH_SERVERS_TIMEOUT seconds (default 20; jackd gets three tries) fails the run with its log. Exits with the command's
# status.
set -uo pipefail
timeout=${WITH_SERVERS_TIMEOUT:-20}
logs=$(mktemp -d "${TMPDIR:-/tmp}/brisamund-servers-XXXXXX")
xvfb_pid=""
jack_pid=""

stop() {
  [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$jack_pid" ] && wait "$jack_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$logs"
}
trap stop EXIT

fail() {
  echo "$1"
  echo "--- $2"
  cat "$2"
  exit 1
}

# Waits until the test command succeeds, the server process is gone or the time is up.
wait_for() {
  local pid=$1 test=$2
  local deadline=$((SECONDS + timeout))
  while ! eval "$test"; do
    kill -0 "$pid" 2>/dev/null || return 2
    [ $SECONDS -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# Xvfb writes the display number it took to the file once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$logs/display" >"$logs/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for "$xvfb_pid" '[ -s "$logs/display" ] && grep -q "^[0-9][0-9]*$" "$logs/display"'
case $? in
  1) fail "Xvfb did not report a display within $timeout s" "$logs/xvfb.log" ;;
  2) fail "Xvfb did not start" "$logs/xvfb.log" ;;
esac
export DISPLAY=":$(head -1 "$logs/display")"

export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
# jackd opens its socket in /dev/shm before it answers clients; a client that asks earlier can
# abort against the half-made server (seen on a loaded machine, after which that server never
# answered). So wait for the socket first, and give a server that still does not answer way to a
# fresh one under a new name, at most three times.
jack_socket() { echo "/dev/shm/jack_${1}_$(id -u)_0"; }
start_jack() {
  jack_name="brisamund-test-$$-$RANDOM"
  jackd --no-realtime -n "$jack_name" -d dummy -r 48000 -p 256 >"$logs/jackd.log" 2>&1 &
  jack_pid=$!
}
for attempt in 1 2 3; do
  start_jack
  wait_for "$jack_pid" '[ -S "$(jack_socket "$jack_name")" ] && jack_lsp -s "$jack_name" >/dev/null 2>&1'
  status=$?
  [ $status -eq 0 ] && break
  echo "jackd ($jack_name) did not answer within $timeout s (attempt $attempt)" >&2
  kill "$jack_pid" 2>/dev/null
  wait "$jack_pid" 2>/dev/null
  jack_pid=""
done
case $status in
  1) fail "jackd did not answer within $timeout s, three times" "$logs/jackd.log" ;;
  2) fail "jackd ($jack_name) did not start" "$logs/jackd.log" ;;
esac
export JACK_DEFAULT_SERVER=$jack_name

"$@"
