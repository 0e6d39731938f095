# Sourced by scripts/run and scripts/test: installs the Debian packages the build needs,
# touching apt only when something is missing.
QUINTOR_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  portaudio19-dev libasound2-plugins pulseaudio pulseaudio-utils
  libsndfile1-dev libsamplerate0-dev libpng-dev libhamlib-dev libhamlib-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  desktop-file-utils xvfb xauth time
)

quintor_ensure_packages() {
  local missing=() p
  for p in "${QUINTOR_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

quintor_configure_build() {
  # $1 build dir, rest: extra cmake arguments. QUINTOR_TARGET, if set, builds only that target.
  local dir=$1
  shift
  local launcher=() target=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  [ -n "${QUINTOR_TARGET:-}" ] && target=(--target "$QUINTOR_TARGET")
  cmake -S "$QUINTOR_ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" "${target[@]}"
}
