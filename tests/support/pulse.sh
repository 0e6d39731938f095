#!/usr/bin/env bash
# Starts or stops a private PulseAudio daemon with a null sink "quintor_null" whose monitor is the
# default source, so sound played to the default output comes back as the default input.
set -u
export PULSE_RUNTIME_PATH=${PULSE_RUNTIME_PATH:-/tmp/quintor-pulse}
case "${1:-}" in
  start)
    mkdir -p "$PULSE_RUNTIME_PATH"
    pulseaudio --check 2>/dev/null && pulseaudio --kill 2>/dev/null
    pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit \
      --load=module-native-protocol-unix \
      --load="module-null-sink sink_name=quintor_null rate=48000" 2>/dev/null || true
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl set-default-sink quintor_null && pactl set-default-source quintor_null.monitor
    ;;
  stop)
    pulseaudio --kill 2>/dev/null || true
    ;;
  *) echo "usage: pulse.sh start|stop" >&2; exit 2 ;;
esac
