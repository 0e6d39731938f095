#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sound server of the tests that use real audio: a null sink "quintor_null" whose monitor is
# the default source, so sound played to the default output comes back as the default input.
#
# The tests connect through $PULSE_RUNTIME_PATH (default /tmp/quintor-pulse). Where a sound
# server already runs for this user (PulseAudio, or PipeWire's pulse service), "start" loads the
# null sink into it, makes it the default for the length of the run and points
# $PULSE_RUNTIME_PATH/native at that server; "stop" puts the defaults back and unloads the sink.
# Where none runs, "start" starts a private PulseAudio daemon in $PULSE_RUNTIME_PATH and "stop"
# ends it. QUINTOR_PULSE=private asks for the private daemon even beside a running server.
#
#   pulse.sh start | stop
#   pulse.sh running    prints the address of the user's running sound server; fails if none
set -u
export PULSE_RUNTIME_PATH=${PULSE_RUNTIME_PATH:-/tmp/quintor-pulse}
state=$PULSE_RUNTIME_PATH/quintor-shared

# The user's own server, as any program started outside the tests would find it.
running_server() {
  [ "${QUINTOR_PULSE:-}" = private ] && return 1
  local info
  info=$(env -u PULSE_RUNTIME_PATH LC_ALL=C pactl info 2>/dev/null) || return 1
  sed -n 's/^Server String: //p' <<<"$info"
}

stop_shared() {
  [ -f "$state" ] || return 0
  local module sink source
  { read -r module; read -r sink; read -r source; } <"$state"
  [ -n "$sink" ] && pactl set-default-sink "$sink" 2>/dev/null
  [ -n "$source" ] && pactl set-default-source "$source" 2>/dev/null
  [ -n "$module" ] && pactl unload-module "$module" 2>/dev/null
  rm -f "$state"
  [ -L "$PULSE_RUNTIME_PATH/native" ] && rm -f "$PULSE_RUNTIME_PATH/native"
  return 0
}

start_shared() {
  local server=$1
  # Clients reach the server through $PULSE_RUNTIME_PATH/native, unless PULSE_SERVER, which they
  # inherit, already names it.
  if [ -z "${PULSE_SERVER:-}" ]; then
    local socket=${server#unix:}
    if [ "${socket:0:1}" != / ]; then
      echo "pulse.sh: cannot reach the sound server at $server through a socket" >&2
      return 1
    fi
    ln -sfn "$socket" "$PULSE_RUNTIME_PATH/native"
  fi
  # A sink left behind by an interrupted run goes first.
  local stale
  for stale in $(pactl list short modules 2>/dev/null |
                 awk '/module-null-sink/ && /sink_name=quintor_null( |$)/ {print $1}'); do
    pactl unload-module "$stale" 2>/dev/null
  done
  local sink source module
  sink=$(pactl get-default-sink 2>/dev/null)
  source=$(pactl get-default-source 2>/dev/null)
  module=$(pactl load-module module-null-sink sink_name=quintor_null) || return 1
  printf '%s\n%s\n%s\n' "$module" "$sink" "$source" >"$state"
  echo "pulse.sh: tests use the running sound server ($server); its default output and input" \
       "are a null sink until they end" >&2
}

start_private() {
  command -v pulseaudio >/dev/null 2>&1 || {
    echo "pulse.sh: no sound server runs and pulseaudio is not installed" >&2
    return 1
  }
  [ -L "$PULSE_RUNTIME_PATH/native" ] && rm -f "$PULSE_RUNTIME_PATH/native"
  pulseaudio --check 2>/dev/null && pulseaudio --kill 2>/dev/null
  pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=quintor_null" 2>/dev/null || true
  local _
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
}

case "${1:-}" in
  start)
    mkdir -p "$PULSE_RUNTIME_PATH"
    stop_shared
    if server=$(running_server) && [ -n "$server" ]; then
      start_shared "$server" || exit 1
    else
      start_private || exit 1
    fi
    pactl set-default-sink quintor_null && pactl set-default-source quintor_null.monitor
    ;;
  stop)
    if [ -f "$state" ]; then
      stop_shared
    else
      pulseaudio --kill 2>/dev/null || true
    fi
    ;;
  running)
    server=$(running_server) && [ -n "$server" ] && echo "$server"
    ;;
  *) echo "usage: pulse.sh start|stop|running" >&2; exit 2 ;;
esac
