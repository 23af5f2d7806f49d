#!/usr/bin/env bash
# Installs the desktop component of a build (its entry, AppStream file and
# icons) into a folder and checks them the way the desktop and software
# centres will: both validators pass, the entry starts bin/corvane with a link
# and handles corvane: links, and the icon is there at every standard size.
#   DesktopFilesTest.sh <cmake> <build folder> <install prefix> <bundle identifier>
set -euo pipefail
cmake="$1" build="$2" prefix="$3" id="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
DESTDIR="$work" "$cmake" --install "$build" --component desktop >/dev/null
root="$work$prefix"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

desktop="$root/share/applications/$id.desktop"
metainfo="$root/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $id.desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $id.metainfo.xml"
grep -qx "Exec=$prefix/bin/corvane %u" "$desktop" || fail "the entry does not start $prefix/bin/corvane with a link"
grep -qx "MimeType=x-scheme-handler/corvane;" "$desktop" || fail "the entry does not handle corvane: links"
grep -qx "Icon=$id" "$desktop" || fail "the entry's icon is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
  || fail "the AppStream file does not launch $id.desktop"

[ -s "$root/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
for size in 16 24 32 48 64 128 256 512; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/$id.png"
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  if [ ! -s "$png" ]; then
    fail "no ${size}x${size} icon"
  elif [ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" != "$(printf '%08x%08x' "$size" "$size")" ]; then
    fail "the ${size}x${size} icon is $(file -b "$png" 2>/dev/null || echo 'of another size')"
  fi
done
exit $((failures > 0))
