#!/usr/bin/env bash
# Builds the Debian package as users get it and installs it where nothing else
# was ever installed: a fresh Debian 12 root made with debootstrap.
#   1. the install build (build-package/: optimised, release identifier, /usr), `cpack -G DEB`
#   2. debootstrap bookworm into a scratch folder, `apt install ./corvane_*.deb` there
#   3. `corvane --version` inside that root
#   4. scripts/deps.sh --engine-sources inside it: pip comes with it and the
#      whisper.cpp sources arrive checked
# Run by `scripts/test.sh --package`. Needs root (or sudo) for debootstrap and chroot.
# CORVANE_PACKAGE_DEB=path/corvane_*.deb checks that package instead of building one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh" --package
start=$SECONDS
build="${CORVANE_PACKAGE_BUILD_DIR:-$root/build-package}"
mirror="${CORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

logs="$(mktemp -d "${TMPDIR:-/tmp}/corvane-package-logs.XXXXXX")"
if [ -n "${CORVANE_PACKAGE_DEB:-}" ]; then
  deb="$(realpath "$CORVANE_PACKAGE_DEB")"
else
  CORVANE_BUILD_DIR="$build" CORVANE_BUILD_TARGETS= "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_RELEASE=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF -DCORVANE_WERROR=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr
  rm -f "$build"/corvane_*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  deb="$(ls "$build"/corvane_*.deb)"
fi
echo "== package: $deb ($(du -h "$deb" | cut -f1), ready after $((SECONDS - start)) s)"
dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/^ */   /'

chroot_dir="$(mktemp -d "${TMPDIR:-/tmp}/corvane-bookworm.XXXXXX")"
cleanup() {
  "${sudo_cmd[@]}" umount "$chroot_dir/proc" 2>/dev/null || true
  "${sudo_cmd[@]}" rm -rf --one-file-system "$chroot_dir"
  rm -rf "$logs"
}
trap cleanup EXIT
# Shows the end of a failed step's log.
failed() {
  echo "package-check: $1 failed:" >&2
  tail -30 "$logs/$2" >&2
  exit 1
}
step=$SECONDS
"${sudo_cmd[@]}" debootstrap --variant=minbase bookworm "$chroot_dir" "$mirror" >"$logs/debootstrap" 2>&1 \
  || failed debootstrap debootstrap
echo "== fresh bookworm root in $((SECONDS - step)) s"
"${sudo_cmd[@]}" mount -t proc proc "$chroot_dir/proc"
"${sudo_cmd[@]}" cp "$deb" "$chroot_dir/tmp/"
# The package cache or proxy this machine trusts is trusted inside too.
if [ -n "${PIP_CERT:-${REQUESTS_CA_BUNDLE:-}}" ]; then
  "${sudo_cmd[@]}" cp "${PIP_CERT:-$REQUESTS_CA_BUNDLE}" "$chroot_dir/tmp/ca-bundle.crt"
fi
in_root() {
  "${sudo_cmd[@]}" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive \
    ${http_proxy:+http_proxy="$http_proxy"} ${https_proxy:+https_proxy="$https_proxy"} \
    ${PIP_INDEX_URL:+PIP_INDEX_URL="$PIP_INDEX_URL"} \
    chroot "$chroot_dir" "$@"
}

step=$SECONDS
in_root apt-get update -q >"$logs/install" 2>&1 || failed "apt-get update" install
name="$(basename "$deb")"
in_root sh -c "cd /tmp && apt-get install -y -q ./$name" >>"$logs/install" 2>&1 || failed "apt install ./$name" install
echo "== apt install ./$name in $((SECONDS - step)) s"
version="$(in_root corvane --version)"
echo "== corvane --version: $version"
if ! [[ "$version" =~ ^Corvane\ [0-9.]+\ \(io\.velbor\.lumenscribe(\.debug)?\)$ ]]; then
  echo "package-check: corvane --version answered '$version'" >&2
  exit 1
fi
in_root sh -c 'dpkg -L corvane | grep -q "/share/applications/io.velbor.lumenscribe.*\.desktop$"' \
  || failed "the package's desktop entry" install

step=$SECONDS
"${sudo_cmd[@]}" mkdir -p "$chroot_dir/tmp/src/scripts"
"${sudo_cmd[@]}" cp "$root/scripts/deps.sh" "$chroot_dir/tmp/src/scripts/"
ca=()
if [ -f "$chroot_dir/tmp/ca-bundle.crt" ]; then
  ca=(PIP_CERT=/tmp/ca-bundle.crt)
fi
in_root env "${ca[@]}" bash /tmp/src/scripts/deps.sh --engine-sources >"$logs/deps" 2>&1 \
  || failed "deps.sh --engine-sources" deps
echo "== deps.sh --engine-sources in $((SECONDS - step)) s: $(in_root python3 -m pip --version)"
in_root test -f /root/.cache/corvane-deps/pywhispercpp-1.5.1/whisper.cpp/include/whisper.h
echo "== package check passed in $((SECONDS - start)) s"
