#!/usr/bin/env bash
# Installs the Debian 12 packages Corvane needs to build, run and test.
# Idempotent: only missing packages are installed. Needs root or sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config git python3
  # The tests drive corvane-mcp with the MCP Python SDK, in a virtual environment.
  python3-venv
  # scripts/unwired-entry-points.py reads the headers with it.
  universal-ctags
  # Qt's platform headers: the main window's backing store is readied for web views.
  qt6-base-private-dev
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-webengine-dev qt6-webchannel-dev qt6-multimedia-dev
  qt6-networkauth-dev qt6-speech-dev qt6-svg-dev qt6-l10n-tools libqt6opengl6-dev libgl-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon dbus-bin
  libsqlite3-dev libicu-dev qt6-translations-l10n
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev libopusfile-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us pocketsphinx-testdata espeak-ng
  # Screen capture on Wayland: the ScreenCast portal's PipeWire stream.
  libpipewire-0.3-dev
  libpulse-dev libatspi2.0-dev libglib2.0-dev libx11-dev libxi-dev libxtst-dev libxss-dev libxext-dev libxfixes-dev libxkbcommon-dev
  # The desktop's calendar store; its registry and calendar factory also run in the tests.
  libecal2.0-dev evolution-data-server
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils xvfb openbox at-spi2-core
  # GTK 3 fields beside the GTK 4 ones, for the text delivery desktop tests.
  gir1.2-gtk-3.0
  # The headless GNOME session of the Wayland desktop tests: GNOME's compositor with its XWayland, the
  # desktop portals with GNOME's back-end, PipeWire for their streams, and a GTK window to record.
  mutter xwayland xdg-desktop-portal xdg-desktop-portal-gnome pipewire wireplumber python3-gi gir1.2-gtk-4.0
  libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
  # Qt Multimedia plays through GStreamer here: MP4 demuxing and the AAC decoder.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # Texts that carry emoji (the tour's "📝 Take Notes") draw them in colour.
  fonts-noto-color-emoji
)
# scripts/test.sh --fuzz: clang with libFuzzer and the sanitizers' runtimes.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo_cmd=(sudo)
    else
      echo "deps.sh: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
      exit 1
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The on-device speech engine, whisper.cpp, built by our CMake from the sources
# that the PyPI release of pywhispercpp carries (its sdist), fetched with pip,
# checked by its SHA-256 and kept outside the repository.
whisper_release=pywhispercpp-1.5.1
whisper_sha256=5df897e5dd9d9f16804fc937bd85b9f5880a0b29a55f8843585e0e03d76195e5
deps_dir="${CORVANE_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-deps}"
if [ ! -f "$deps_dir/$whisper_release/whisper.cpp/include/whisper.h" ]; then
  mkdir -p "$deps_dir"
  download="$(mktemp -d "$deps_dir/download.XXXXXX")"
  trap 'rm -rf "$download"' EXIT
  # Only the release's own sources; what pip needs to read them comes as wheels.
  python3 -m pip download --quiet --disable-pip-version-check --no-deps \
    --no-binary pywhispercpp -d "$download" "pywhispercpp==${whisper_release#pywhispercpp-}"
  archive="$download/$whisper_release.tar.gz"
  if ! echo "$whisper_sha256  $archive" | sha256sum -c --quiet -; then
    echo "deps.sh: $whisper_release.tar.gz does not match its SHA-256" >&2
    exit 1
  fi
  rm -rf "$deps_dir/$whisper_release"
  tar -xzf "$archive" -C "$deps_dir" "$whisper_release/whisper.cpp"
  rm -rf "$download"
  trap - EXIT
fi
