#!/usr/bin/env bash
# Runs a command with servers of its own, started here and stopped by pid afterwards:
#
#   scripts/with-servers.sh [options] [--] <command...>
#
#   --jack [RATE PERIOD]      a JACK server (jackd) on its dummy backend
#   --pipewire [RATE PERIOD]  a private PipeWire server in place of jackd, with "system" ports like
#                             jackd's dummy backend; the command's JACK clients run through
#                             PipeWire's JACK library
#   --realtime                jackd with real-time scheduling (-R); where the system does not allow
#                             it (neither root nor an rtprio limit) the run exits with 77, not run
#   --pulse                   a PulseAudio server of its own: a null sink "output" as the default
#                             sink, the monitor of a two-channel null sink "input" as the default
#                             source (play into "input", record "output.monitor")
#   --pulse-mono              the same with a one-channel "input", so the default source is mono
#   --no-x                    no X server (by default Xvfb runs)
#
# Without a JACK or PulseAudio option the run has Xvfb and jackd at 48000 Hz / 256 frames, as the
# display and audio tests expect. RATE and PERIOD default to WITH_SERVERS_JACK_RATE and
# WITH_SERVERS_JACK_PERIOD (48000 and 256). A server that does not come up within
# WITH_SERVERS_TIMEOUT seconds (default 20; each server gets three tries) fails the run with its
# log. Exits with the command's status.
#
# Two runs on one machine never meet, nor do they meet the machine's own servers: Xvfb picks a free
# display itself (-displayfd), jackd and PipeWire get names of their own, PipeWire and PulseAudio
# folders of their own. What the command sees:
#   X          DISPLAY (unset with --no-x)
#   JACK       JACK_DEFAULT_SERVER, JACK_NO_START_SERVER (clients never start a server),
#              WITH_SERVERS_JACK_PID (the server's pid, for a test that stops it); without a JACK
#              server JACK_DEFAULT_SERVER names one that does not exist
#   PipeWire   also PIPEWIRE_REMOTE, XDG_RUNTIME_DIR, PIPEWIRE_RUNTIME_DIR and LD_LIBRARY_PATH
#              with PipeWire's JACK library first
#   PulseAudio PULSE_SERVER, PULSE_RUNTIME_PATH, PULSE_STATE_PATH, PULSE_COOKIE,
#              PULSE_CLIENTCONFIG (no autospawn), WITH_SERVERS_PULSE_PID; without a server of its
#              own PULSE_SERVER names a socket where none is
set -uo pipefail
readonly kNotRun=77
readonly kDefaultTimeout=20      # [s] for a server to come up
readonly kDefaultRate=48000      # [Hz] of the JACK server
readonly kDefaultPeriod=256      # [frames] per JACK cycle
readonly kAttempts=3             # starts of a server before the run fails
readonly kPollInterval=0.1       # [s] between two looks at a starting server
readonly kLogTail=5              # [lines] of a server's log shown after a failed start
readonly kScreen=1280x1024x24    # Xvfb's screen: [pixels] wide x [pixels] high x [bits] per pixel
readonly kPulseRate=44100        # [Hz] of the PulseAudio null sinks
timeout=${WITH_SERVERS_TIMEOUT:-$kDefaultTimeout}

# jackd keeps one registry of servers for the whole machine in /dev/shm, with room for eight, and a
# server that dies without its shutdown (killed by SIGKILL, crashed) keeps its place for good: a few
# of those and no jackd of any name starts ("Too many servers already active"). Where the system
# allows it (root), each run therefore has a /dev/shm of its own, in a mount namespace of its own
# that the servers and the command share: the script starts again inside one (unshare keeps the
# pid, which tells the second start from a run nested in another).
if [ "${WITH_SERVERS_NAMESPACE:-}" != "$$" ] && [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
  WITH_SERVERS_NAMESPACE=$$ exec unshare --mount --propagation private bash "$0" "$@"
fi
if [ "${WITH_SERVERS_NAMESPACE:-}" = "$$" ]; then
  mount -t tmpfs -o mode=1777 brisamund-shm /dev/shm ||
    echo "no /dev/shm of its own: the servers share the machine's" >&2
fi

usage() {
  echo "usage: $0 [--jack [RATE PERIOD]] [--pipewire [RATE PERIOD]] [--realtime] [--pulse | --pulse-mono] [--no-x] [--] command..." >&2
  exit 2
}

jack=""            # "", jackd or pipewire
rate=${WITH_SERVERS_JACK_RATE:-$kDefaultRate}
period=${WITH_SERVERS_JACK_PERIOD:-$kDefaultPeriod}
realtime=0
pulse=""           # "", stereo or mono
x=1
is_number() { [[ $1 =~ ^[1-9][0-9]*$ ]]; }
while [ $# -gt 0 ]; do
  case $1 in
    --jack | --pipewire)
      [ -n "$jack" ] && { echo "one JACK server at a time: $jack and ${1#--}" >&2; usage; }
      jack=${1#--}
      [ "$jack" = jack ] && jack=jackd
      shift
      if [ $# -ge 2 ] && is_number "$1" && is_number "$2"; then
        rate=$1 period=$2
        shift 2
      fi
      ;;
    --realtime) realtime=1; shift ;;
    --pulse) pulse=stereo; shift ;;
    --pulse-mono) pulse=mono; shift ;;
    --no-x) x=0; shift ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || usage
# Without a server option: jackd, as the display and audio tests expect.
[ -z "$jack$pulse" ] && jack=jackd
if [ $realtime -eq 1 ] && [ "$jack" != jackd ]; then
  echo "--realtime is for jackd" >&2
  usage
fi
if [ $realtime -eq 1 ] && ! chrt -f 1 true 2>/dev/null; then
  echo "real-time scheduling is not allowed here (run as root or with an rtprio limit): not run"
  exit $kNotRun
fi

logs=$(mktemp -d "${TMPDIR:-/tmp}/brisamund-servers-XXXXXX")
chmod 700 "$logs"
pids=()            # every server started, stopped in reverse order

stop() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
  done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    wait "${pids[i]}" 2>/dev/null
  done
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
    sleep $kPollInterval
  done
}

# start_server <what> <start function> <ready test>: the start function runs the server in the
# background and sets server_pid and server_log; a server that is not ready in time gives way to
# a fresh one (under a new name), at most kAttempts times.
start_server() {
  local what=$1 start=$2 ready=$3 attempt status
  for ((attempt = 1; attempt <= kAttempts; attempt++)); do
    $start
    wait_for "$server_pid" "$ready"
    status=$?
    if [ $status -eq 0 ]; then
      pids+=("$server_pid")
      return 0
    fi
    if [ $status -eq 2 ]; then
      echo "$what did not start (attempt $attempt); its log ends:" >&2
    else
      echo "$what did not answer within $timeout s (attempt $attempt); its log ends:" >&2
    fi
    tail -"$kLogTail" "$server_log" | sed 's/^/    /' >&2
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  done
  [ $status -eq 2 ] && fail "$what did not start, $kAttempts times" "$server_log"
  fail "$what did not answer within $timeout s, $kAttempts times" "$server_log"
}

# ---- X ----

start_xvfb() {
  server_log=$logs/xvfb.log
  rm -f "$logs/display"
  # Xvfb writes the display number it took to the file once it accepts connections.
  Xvfb -displayfd 3 -screen 0 "$kScreen" -nolisten tcp 3>"$logs/display" >"$server_log" 2>&1 &
  server_pid=$!
}
if [ $x -eq 1 ]; then
  start_server Xvfb start_xvfb '[ -s "$logs/display" ] && grep -q "^[0-9][0-9]*$" "$logs/display"'
  export DISPLAY=":$(head -1 "$logs/display")"
else
  unset DISPLAY
fi

# ---- JACK: jackd or PipeWire ----

export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
arch=$(gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)
pipewire_jack=/usr/lib/$arch/pipewire-0.3/jack
# LD_LIBRARY_PATH without PipeWire's JACK library (a run inside a PipeWire run starts clean).
plain_library_path=$(printf '%s' "${LD_LIBRARY_PATH:-}" | tr ':' '\n' | grep -vxF "$pipewire_jack" | paste -sd: -)
if [ -n "$plain_library_path" ]; then
  export LD_LIBRARY_PATH=$plain_library_path
else
  unset LD_LIBRARY_PATH
fi
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR

# jackd opens its socket in /dev/shm before it answers clients; a client that asks earlier can
# abort against the half-made server (seen on a loaded machine, after which that server never
# answered). So wait for the socket first.
jack_socket() { echo "/dev/shm/jack_${1}_$(id -u)_0"; }
# Each start of a JACK server (jackd or PipeWire) under a name of its own.
new_jack_name() { jack_name="brisamund-test-$$-$RANDOM"; }
start_jackd() {
  new_jack_name
  server_log=$logs/jackd.log
  local scheduling=--no-realtime
  [ $realtime -eq 1 ] && scheduling=-R
  jackd $scheduling -n "$jack_name" -d dummy -r "$rate" -p "$period" >"$server_log" 2>&1 &
  server_pid=$!
}

# A PipeWire server with no session manager and no D-Bus: only the modules a JACK client needs,
# the dummy driver as the clock, and two null-audio-sink adapters named "system" in its group,
# whose ports are jackd's dummy backend's system:playback_1/2 and (the source's monitor ports)
# system:capture_1/2. Its clock runs at the one rate with the quantum locked to the period.
write_pipewire_config() {
  cat >"$1" <<EOF
context.properties = {
    core.daemon = true
    core.name = $2
    default.clock.rate = $rate
    default.clock.allowed-rates = [ $rate ]
    default.clock.quantum = $period
    default.clock.min-quantum = $period
    default.clock.max-quantum = $period
    support.dbus = false
    log.level = 2
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = metadata args = { metadata.name = default } }
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Dummy-Driver
               node.group = pipewire.dummy priority.driver = 20000 } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = system media.class = Audio/Sink
               audio.channels = 2 audio.position = [ AUX0 AUX1 ]
               node.group = pipewire.dummy priority.driver = 1
               adapter.auto-port-config = { mode = dsp monitor = false control = false position = unknown } } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = system media.class = Audio/Source/Virtual
               audio.channels = 2 audio.position = [ AUX0 AUX1 ]
               node.group = pipewire.dummy priority.driver = 1
               adapter.auto-port-config = { mode = dsp monitor = true control = false position = unknown } } }
]
EOF
}
# The server's runtime folder (its socket), for the server and its clients alike.
pipewire_runtime=(XDG_RUNTIME_DIR="$logs/pipewire" PIPEWIRE_RUNTIME_DIR="$logs/pipewire")
# What a client of the server (jack_name) needs to find it through PipeWire's JACK library.
pipewire_client_env() {
  pipewire_env=("${pipewire_runtime[@]}" PIPEWIRE_REMOTE="$jack_name"
    LD_LIBRARY_PATH="$pipewire_jack${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" JACK_DEFAULT_SERVER="$jack_name")
}
start_pipewire() {
  new_jack_name
  server_log=$logs/pipewire.log
  mkdir -p "$logs/pipewire" && chmod 700 "$logs/pipewire"
  write_pipewire_config "$logs/pipewire.conf" "$jack_name"
  env "${pipewire_runtime[@]}" pipewire -c "$logs/pipewire.conf" >"$server_log" 2>&1 &
  server_pid=$!
}
# The server answers once its "system" ports are there.
pipewire_ready() {
  pipewire_client_env
  [ -S "$logs/pipewire/$jack_name" ] && env "${pipewire_env[@]}" jack_lsp 2>/dev/null | grep -qx 'system:capture_2'
}

case $jack in
  jackd)
    start_server "jackd" start_jackd '[ -S "$(jack_socket "$jack_name")" ] && jack_lsp -s "$jack_name" >/dev/null 2>&1'
    export JACK_DEFAULT_SERVER=$jack_name WITH_SERVERS_JACK_PID=$server_pid
    ;;
  pipewire)
    [ -d "$pipewire_jack" ] || { echo "PipeWire's JACK library is not installed ($pipewire_jack)"; exit 1; }
    start_server "PipeWire" start_pipewire pipewire_ready
    pipewire_client_env
    export "${pipewire_env[@]}" WITH_SERVERS_JACK_PID="$server_pid"
    ;;
  *)
    export JACK_DEFAULT_SERVER="brisamund-no-server-$$"
    unset WITH_SERVERS_JACK_PID
    ;;
esac

# ---- PulseAudio ----

# A server of its own: its runtime, state and cookie in its own folder (HOME too, so that it
# writes nothing into the user's), no D-Bus, the native protocol on its own socket with anonymous
# auth, float sinks at 44100 Hz so that nothing is quantised on the way.
pulse_dir=$logs/pulse
# Where the server and its clients keep runtime files, state and the cookie.
pulse_paths=(PULSE_RUNTIME_PATH="$pulse_dir/run" PULSE_STATE_PATH="$pulse_dir/state" PULSE_COOKIE="$pulse_dir/cookie")
start_pulse() {
  server_log=$logs/pulseaudio.log
  rm -rf "$pulse_dir" && mkdir -p "$pulse_dir/run" "$pulse_dir/state" && chmod -R 700 "$pulse_dir"
  local input_channels="channels=2"
  [ "$pulse" = mono ] && input_channels="channels=1 channel_map=mono"
  cat >"$pulse_dir/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse_dir/run/native
load-module module-null-sink sink_name=output format=float32le rate=$kPulseRate channels=2 sink_properties=device.description=Output
load-module module-null-sink sink_name=input format=float32le rate=$kPulseRate $input_channels sink_properties=device.description=Input
set-default-sink output
set-default-source input.monitor
EOF
  printf 'autospawn = no\n' >"$pulse_dir/client.conf"
  env -u DISPLAY HOME="$pulse_dir" XDG_RUNTIME_DIR="$pulse_dir/run" "${pulse_paths[@]}" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$pulse_dir/no-bus" \
    pulseaudio -n --daemonize=no --use-pid-file=no --system=no --exit-idle-time=-1 --realtime=no \
    --high-priority=no --log-target=stderr -F "$pulse_dir/server.pa" >"$server_log" 2>&1 &
  server_pid=$!
}
# What a client needs to reach the server (and no other), with no autospawn; the server itself
# gets no PULSE_SERVER.
pulse_env=(PULSE_SERVER="unix:$pulse_dir/run/native" "${pulse_paths[@]}" PULSE_CLIENTCONFIG="$pulse_dir/client.conf")
if [ -n "$pulse" ]; then
  start_server "PulseAudio" start_pulse \
    'env "${pulse_env[@]}" pactl info 2>/dev/null | grep -q "^Default Source: input.monitor"'
  export "${pulse_env[@]}" WITH_SERVERS_PULSE_PID="$server_pid"
else
  export PULSE_SERVER="unix:$logs/no-pulse-server"
  unset WITH_SERVERS_PULSE_PID
fi

"$@"
