#!/usr/bin/env bash
# Checks the installation of a build tree, in one of two ways:
#
#     check.sh install <build dir>
#         installs into a scratch root (DESTDIR) and checks the laid-out files: exactly the program's own,
#         the icons at their sizes, and the desktop entry and metadata passing the distribution's
#         validators (desktop-file-validate, appstreamcli validate --no-net).
#     check.sh package <build dir> <output dir>
#         makes the Debian package of the build tree with its CPack configuration, checks its fields and
#         its files, unpacks it (dpkg -x), moves the unpacked root to another folder, and drives the
#         program started from there (the end-to-end file e2e/package/installed.test.mjs). The package,
#         its size and its Depends line are reported.
set -euo pipefail
mode=$1
build_dir=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(realpath "$here/../../..")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check: $*" >&2
  exit 1
}

# The files of an installation under <root>/usr, as paths below usr/.
expected_files="bin/kestrune
lib/kestrune/kestrune_pdf_reader
lib/kestrune/libkestrune_curl.so
lib/kestrune/libkestrune_pdf.so
lib/kestrune/typst
share/applications/app.kestrune.desktop.desktop
share/icons/hicolor/128x128/apps/app.kestrune.desktop.png
share/icons/hicolor/256x256/apps/app.kestrune.desktop.png
share/icons/hicolor/32x32/apps/app.kestrune.desktop.png
share/kestrune/fonts/Inter-Bold.otf
share/kestrune/fonts/Inter-Italic.otf
share/kestrune/fonts/Inter-Medium.otf
share/kestrune/fonts/Inter-Regular.otf
share/kestrune/fonts/Inter-SemiBold.otf
share/metainfo/app.kestrune.desktop.metainfo.xml"

check_layout() {
  local usr=$1
  local found
  found=$(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
  [ "$found" = "$expected_files" ] || fail "the installed files differ from the expected ones:
$(diff <(echo "$expected_files") <(echo "$found") || true)"
  [ -x "$usr/bin/kestrune" ] && [ -x "$usr/lib/kestrune/typst" ] && [ -x "$usr/lib/kestrune/kestrune_pdf_reader" ] \
    || fail "a program is not executable"
  # What the program reaches only through its private libraries stays out of its start.
  local linked library
  linked=$(ldd "$usr/bin/kestrune")
  for library in libcurl libpoppler; do
    if grep -q "^\s*$library[.-]" <<<"$linked"; then
      fail "the program loads $library as it starts: $(grep "$library" <<<"$linked")"
    fi
  done
  local size
  for size in 32 128 256; do
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    local icon="$usr/share/icons/hicolor/${size}x${size}/apps/app.kestrune.desktop.png" dimensions
    dimensions=$(od -An -tu1 -j16 -N8 "$icon" \
      | awk '{ print ($1 * 16777216 + $2 * 65536 + $3 * 256 + $4) "x" \
                     ($5 * 16777216 + $6 * 65536 + $7 * 256 + $8) }')
    [ "$dimensions" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dimensions"
  done
}

validate() {
  local usr=$1
  desktop-file-validate "$usr/share/applications/app.kestrune.desktop.desktop"
  appstreamcli validate --no-net "$usr/share/metainfo/app.kestrune.desktop.metainfo.xml"
}

case "$mode" in
install)
  DESTDIR="$scratch/root" cmake --install "$build_dir" --prefix /usr >/dev/null
  check_layout "$scratch/root/usr"
  validate "$scratch/root/usr"
  ;;
package)
  out_dir=$(realpath -m "$3")
  # gzip in place of xz: the same package in a third of the time, which the suite feels.
  cpack -G DEB --config "$build_dir/CPackConfig.cmake" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip \
    -B "$scratch/package" >/dev/null
  deb=$(ls "$scratch"/package/kestrune-desktop_*.deb)
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
  [ "$(basename "$deb")" = "kestrune-desktop_${version}_$(dpkg --print-architecture).deb" ] \
    || fail "the package is named $(basename "$deb")"
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = kestrune-desktop ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
  [ "$(field Description | head -1)" = "Kestrune desktop app" ] || fail "Description: $(field Description)"
  depends=$(field Depends)
  # Computed from the shared libraries of the program and of the private libraries it loads when first
  # needed: the window's toolkits are among them, and so are libcurl and poppler, which the program
  # reaches only through its private libraries.
  for library in libgtk-3-0 libwebkit2gtk-4.1-0 libc6 libcurl4 libssl3 libpoppler-cpp0v5; do
    [[ ", $depends," =~ ,\ $library[\ ,] ]] || fail "Depends lacks $library: $depends"
  done
  echo "check: $(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(field Installed-Size) KiB"
  echo "check: Depends: $depends"

  dpkg -x "$deb" "$scratch/unpacked"
  check_layout "$scratch/unpacked/usr"
  # The program runs from another folder than the one it was unpacked into, so nothing it finds can
  # have been found through a path fixed when it was unpacked; and it holds no path of this machine's
  # sources or build.
  mkdir "$scratch/elsewhere"
  mv "$scratch/unpacked" "$scratch/elsewhere/root"
  program="$scratch/elsewhere/root/usr/bin/kestrune"
  for built in "$program" "$scratch"/elsewhere/root/usr/lib/kestrune/{kestrune_pdf_reader,libkestrune_*.so}; do
    for tree in "$source_dir" "$build_dir"; do
      if strings -a "$built" | grep -F -q "$tree"; then
        fail "the packaged $built holds the path $tree: $(strings -a "$built" | grep -F "$tree" | head -3)"
      fi
    done
  done
  KESTRUNE_E2E_FILES=package/installed.test.mjs "$source_dir/apps/desktop/e2e/run.sh" "$program" "$out_dir"
  ;;
*)
  fail "unknown mode $mode (install or package)"
  ;;
esac
