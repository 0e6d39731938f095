# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/run and scripts/test: installs the Debian packages the build needs,
# touching apt only when something is missing.

# To build and run the program. No sound server: the desktop's own (PipeWire or PulseAudio) is
# used through its own protocol (libpulse, the client library only) or ALSA, and installing
# pulseaudio on a PipeWire desktop would remove its sound.
QUINTOR_RUN_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  libpulse-dev portaudio19-dev libasound2-plugins
  libsndfile1-dev libflac-dev libsamplerate0-dev libpng-dev libhamlib-dev libhamlib-utils
)

# On top, to run the tests and check and build the package. A PulseAudio daemon is added only
# where no sound server runs and installing it removes nothing (quintor_sound_server).
QUINTOR_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio-utils xvfb xauth time
  desktop-file-utils appstream appstream-compose man-db groff-base
  dpkg-dev file lintian python3
  # A private PipeWire with its PulseAudio server, as desktops run it, for the sound tests' rows
  # that play through it (started by the test itself, never as the machine's server).
  pipewire pipewire-pulse wireplumber dbus-daemon
)

# For the plots of the measurements in bench/ (bench/expect_curves.sh): gnuplot without X.
QUINTOR_PLOT_PACKAGES=(gnuplot-nox)

quintor_sudo() {
  if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

quintor_apt_updated=false
quintor_apt_install() {
  if [ "$quintor_apt_updated" = false ]; then
    quintor_sudo apt-get update -qq
    quintor_apt_updated=true
  fi
  DEBIAN_FRONTEND=noninteractive quintor_sudo apt-get install -y -qq --no-install-recommends "$@"
}

quintor_ensure_packages() {
  # $@ the packages wanted
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  quintor_apt_install "${missing[@]}"
}

quintor_sound_server() {
  # Succeeds when the sound tests can run: a sound server runs for this user (PulseAudio, or
  # PipeWire's pulse service), or tests/support/pulse.sh can start a private PulseAudio daemon
  # (installing pulseaudio first if that removes no other package). Says which, or why not.
  local server sim removed
  if server=$("$QUINTOR_ROOT/tests/support/pulse.sh" running); then
    echo "Sound tests: using the running sound server ($server); while they run, its default"
    echo "output and input are a null sink (QUINTOR_PULSE=private starts a private one instead)."
    return 0
  fi
  if command -v pulseaudio >/dev/null 2>&1; then
    echo "Sound tests: no sound server runs; starting a private PulseAudio daemon."
    return 0
  fi
  # Simulated: apt's plan shows what the real install would remove ("Remv" lines).
  local ok=true
  sim=$(LC_ALL=C apt-get -s install --no-install-recommends pulseaudio 2>&1) || ok=false
  if [ "$ok" = false ] && [ "$quintor_apt_updated" = false ]; then
    quintor_sudo apt-get update -qq && quintor_apt_updated=true
    ok=true
    sim=$(LC_ALL=C apt-get -s install --no-install-recommends pulseaudio 2>&1) || ok=false
  fi
  if [ "$ok" = false ] || ! grep -q '^Inst pulseaudio ' <<<"$sim"; then
    echo "Sound tests SKIPPED: no sound server runs, and apt cannot install pulseaudio:"
    echo "$sim" | tail -n 3
    return 1
  fi
  removed=$(awk '/^Remv / {print $2}' <<<"$sim" | tr '\n' ' ')
  if [ -n "$removed" ]; then
    echo "Sound tests SKIPPED: no sound server runs, and installing pulseaudio would remove:" \
         "$removed(start your desktop's sound server, or log in to the desktop, to run them)."
    return 1
  fi
  echo "Sound tests: no sound server runs; installing pulseaudio for a private daemon."
  quintor_apt_install pulseaudio
}

quintor_configure_build() {
  # $1 build dir, rest: extra cmake arguments. QUINTOR_TARGET, if set, builds only that target.
  local dir=$1
  shift
  local launcher=() target=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  [ -n "${QUINTOR_TARGET:-}" ] && target=(--target "$QUINTOR_TARGET")
  cmake -S "$QUINTOR_ROOT" -B "$dir" -G Ninja "${launcher[@]}" -DQUINTOR_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" "${target[@]}"
}
