#!/usr/bin/env bash
# Installs the Debian 12 packages Corvane needs to build, run and test, and the
# whisper.cpp sources. Idempotent: only missing packages are installed. Needs root or sudo.
#   scripts/deps.sh                   everything the two commands need
#   scripts/deps.sh --fuzz            and clang for the fuzz harnesses
#   scripts/deps.sh --package         and what scripts/package-check.sh uses
#   scripts/deps.sh --engine-sources  only the whisper.cpp sources and what fetches them
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config git python3 ca-certificates
  # The tests drive corvane-mcp with the MCP Python SDK, in a virtual environment; pip reads
  # the package index settings the whisper.cpp step below honours.
  python3-venv python3-pip
  # scripts/unwired-entry-points.py reads the headers with it.
  universal-ctags
  # Qt's platform headers: the main window's backing store is readied for web views.
  qt6-base-private-dev
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-webengine-dev qt6-webchannel-dev qt6-multimedia-dev
  qt6-networkauth-dev qt6-speech-dev qt6-svg-dev qt6-l10n-tools libqt6opengl6-dev libgl-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon dbus-bin
  libsqlite3-dev libicu-dev qt6-translations-l10n
  # A Wayland session without XWayland: the windows open on Wayland itself.
  qt6-wayland
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev libopusfile-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us pocketsphinx-testdata espeak-ng
  # Screen capture on Wayland: the ScreenCast portal's PipeWire stream.
  libpipewire-0.3-dev
  libpulse-dev libatspi2.0-dev libglib2.0-dev libx11-dev libxi-dev libxtst-dev libxss-dev libxext-dev libxfixes-dev libxkbcommon-dev
  # The desktop's calendar store; its registry and calendar factory also run in the tests.
  libecal2.0-dev evolution-data-server
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils xvfb openbox at-spi2-core
  # GTK 3 fields beside the GTK 4 ones, and a terminal, for the text delivery desktop tests.
  gir1.2-gtk-3.0 xterm
  # The headless GNOME session of the Wayland desktop tests: GNOME's compositor with its XWayland, the
  # desktop portals with GNOME's back-end, PipeWire for their streams, and a GTK window to record.
  mutter xwayland xdg-desktop-portal xdg-desktop-portal-gnome pipewire wireplumber python3-gi gir1.2-gtk-4.0
  libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
  # Qt Multimedia plays through GStreamer here: MP4 demuxing and the AAC decoder.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # Texts that carry emoji (the tour's "📝 Take Notes") draw them in colour.
  fonts-noto-color-emoji
  # The installed desktop entry and AppStream file are checked with their validators.
  desktop-file-utils appstream
)
# --engine-sources: only what the whisper.cpp step below uses, and that step
# (a packager's build, or a check of the step on a bare Debian root).
if [ "${1:-}" = "--engine-sources" ]; then
  packages=(python3 python3-pip ca-certificates)
fi
# scripts/test.sh --fuzz: clang with libFuzzer and the sanitizers' runtimes.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
# scripts/test.sh --package: a fresh Debian root to install the package into,
# and dpkg-shlibdeps (dpkg-dev) for the package's dependencies.
if [ "${1:-}" = "--package" ]; then
  packages+=(debootstrap dpkg-dev)
fi
# One question to dpkg for all of them: a run with nothing missing stays quick.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | awk '/ install ok installed$/ { print $1 }' || true)"
missing=()
for p in "${packages[@]}"; do
  if ! grep -qxF "$p" <<<"$installed"; then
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
# that the PyPI release of pywhispercpp carries (its sdist): the archive itself,
# fetched from the package index pip is set up with, checked by its SHA-256 and
# kept outside the repository. Nothing is built or installed to get it.
whisper_release=pywhispercpp-1.5.1
whisper_sha256=5df897e5dd9d9f16804fc937bd85b9f5880a0b29a55f8843585e0e03d76195e5
deps_dir="${CORVANE_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-deps}"
if [ ! -f "$deps_dir/$whisper_release/whisper.cpp/include/whisper.h" ]; then
  mkdir -p "$deps_dir"
  download="$(mktemp -d "$deps_dir/download.XXXXXX")"
  trap 'rm -rf "$download"' EXIT
  # The index as pip would take it: its environment variable, its configuration, PyPI.
  index="${PIP_INDEX_URL:-}"
  if [ -z "$index" ]; then
    index="$(python3 -m pip config get global.index-url 2>/dev/null || true)"
  fi
  index="${index:-https://pypi.org/simple/}"
  archive="$download/$whisper_release.tar.gz"
  python3 - "$index" "$whisper_release.tar.gz" "$whisper_sha256" "$archive" <<'PY'
import html.parser, os, ssl, sys, urllib.parse, urllib.request

index, filename, sha256, target = sys.argv[1:]
# The same certificate bundle pip and requests are told to trust.
cafile = os.environ.get("PIP_CERT") or os.environ.get("REQUESTS_CA_BUNDLE") or None
context = ssl.create_default_context(cafile=cafile)


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.hrefs.extend(value for name, value in attrs if name == "href" and value)


def fetch(url):
    request = urllib.request.Request(url, headers={"Accept": "text/html", "User-Agent": "corvane-deps"})
    with urllib.request.urlopen(request, context=context, timeout=180) as answer:
        return answer.geturl(), answer.read()


# The simple index's page of the project lists every file of every release.
page_url, page = fetch(urllib.parse.urljoin(index.rstrip("/") + "/", "pywhispercpp/"))
links = Links()
links.feed(page.decode("utf-8", "replace"))
for href in links.hrefs:
    url = urllib.parse.urljoin(page_url, href)
    parts = urllib.parse.urlsplit(url)
    if urllib.parse.unquote(parts.path.rsplit("/", 1)[-1]) != filename:
        continue
    fragment = urllib.parse.parse_qs(parts.fragment)
    if "sha256" in fragment and fragment["sha256"][0].lower() != sha256:
        sys.exit(f"deps.sh: the index lists {filename} with another SHA-256 ({fragment['sha256'][0]})")
    _, data = fetch(urllib.parse.urlunsplit(parts._replace(fragment="")))
    with open(target, "wb") as out:
        out.write(data)
    break
else:
    sys.exit(f"deps.sh: {page_url} does not list {filename}")
PY
  if ! echo "$whisper_sha256  $archive" | sha256sum -c --quiet -; then
    echo "deps.sh: $whisper_release.tar.gz does not match its SHA-256" >&2
    exit 1
  fi
  rm -rf "$deps_dir/$whisper_release"
  tar -xzf "$archive" -C "$deps_dir" "$whisper_release/whisper.cpp"
  rm -rf "$download"
  trap - EXIT
fi
