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
lib/kestrune/private/libkestrune_crypto.so
lib/kestrune/private/libkestrune_curl.so
lib/kestrune/private/libkestrune_pdf.so
lib/kestrune/typst
share/applications/app.kestrune.desktop.desktop
share/doc/kestrune-desktop/NOTICE.typst
share/doc/kestrune-desktop/changelog.gz
share/doc/kestrune-desktop/copyright
$(for size in 128 16 24 256 32 48 512 64; do echo "share/icons/hicolor/${size}x${size}/apps/app.kestrune.desktop.png"; done)
share/icons/hicolor/scalable/apps/app.kestrune.desktop.svg
share/kestrune/fonts/Inter-Bold.otf
share/kestrune/fonts/Inter-Italic.otf
share/kestrune/fonts/Inter-Medium.otf
share/kestrune/fonts/Inter-Regular.otf
share/kestrune/fonts/Inter-SemiBold.otf
share/lintian/overrides/kestrune-desktop
share/man/man1/kestrune.1.gz
share/metainfo/app.kestrune.desktop.metainfo.xml"
# The faces are links to Debian's fonts-inter (a dependency of the package), relative to their place.
font_target=../../fonts/opentype/inter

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
  for library in libcurl libcrypto libpoppler; do
    if grep -q "^\s*$library[.-]" <<<"$linked"; then
      fail "the program loads $library as it starts: $(grep "$library" <<<"$linked")"
    fi
  done
  zcat "$usr/share/man/man1/kestrune.1.gz" | grep -q '^\.TH KESTRUNE 1 ' || fail "the manual page has no title line"
  local face
  for face in "$usr"/share/kestrune/fonts/*; do
    [ -L "$face" ] && [ "$(readlink "$face")" = "$font_target/$(basename "$face")" ] \
      || fail "$face is not a link to fonts-inter's face: $(ls -l "$face")"
  done
  local size
  for size in 16 24 32 48 64 128 256 512; do
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    local icon="$usr/share/icons/hicolor/${size}x${size}/apps/app.kestrune.desktop.png" dimensions
    dimensions=$(od -An -tu1 -j16 -N8 "$icon" \
      | awk '{ print ($1 * 16777216 + $2 * 65536 + $3 * 256 + $4) "x" \
                     ($5 * 16777216 + $6 * 65536 + $7 * 256 + $8) }')
    [ "$dimensions" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dimensions"
  done
}

# The packages of this release that hold the libraries the package must depend on: those of the window,
# the C library, and those that the private libraries link (libcurl, libcrypto, poppler and cairo). Read
# from what the built binaries need, through the linker's cache and dpkg, since releases name them
# apart (Debian 13's libgtk-3-0t64 is Debian 12's libgtk-3-0).
library_packages() {
  local build=$1 needed soname path package
  needed=$(for binary in "$build/apps/desktop/kestrune" "$build"/apps/lib/kestrune/private/libkestrune_*.so; do
    objdump -p "$(realpath "$binary")" | awk '$1 == "NEEDED" { print $2 }'
  done | sort -u)
  for prefix in libgtk-3.so libwebkit2gtk-4.1.so libc.so libcurl.so libcrypto.so libpoppler-cpp.so libpoppler-glib.so \
    libcairo.so; do
    soname=$(grep -m1 "^${prefix//./\\.}\." <<<"$needed") || fail "no built binary links ${prefix}*"
    path=$(ldconfig -p | awk -v name="$soname" '$1 == name && /x86-64/ { print $NF; exit }')
    [ -n "$path" ] || fail "the linker's cache has no $soname"
    package=$(dpkg -S "$path" 2>/dev/null || dpkg -S "/usr$path" 2>/dev/null || dpkg -S "$(realpath "$path")") \
      || fail "no package holds $path"
    echo "${package%%:*}"
  done
}

# The desktop entry and the metadata pass the release's own validators, with no error, warning or
# information line about them.
validate() {
  local usr=$1 report
  desktop-file-validate "$usr/share/applications/app.kestrune.desktop.desktop"
  report=$(appstreamcli validate --no-net "$usr/share/metainfo/app.kestrune.desktop.metainfo.xml" 2>&1) \
    || fail "appstreamcli validate refuses the metadata: $report"
  if grep -E '^[EWI]: ' <<<"$report" >/dev/null; then
    fail "appstreamcli validate reports: $report"
  fi
}

# Every npm package the page's build compiled in (the list the build wrote beside the page) has its
# paragraph in the copyright file, and so have the other parts compiled into the program or shipped
# with it.
check_copyright() {
  local usr=$1 bundled=$2 copyright=$1/share/doc/kestrune-desktop/copyright name count=0
  [ -s "$bundled" ] || fail "the page's build wrote no list of its packages at $bundled"
  while read -r name; do
    grep -q -x -F "Files: apps/desktop/ui/node_modules/$name/*" "$copyright" \
      || fail "the copyright file has no paragraph for $name, which the page bundles"
    count=$((count + 1))
  done < <(sed -n 's/^    "name": "\(.*\)",$/\1/p' "$bundled")
  [ "$count" -gt 0 ] || fail "$bundled names no package"
  for part in "Files: usr/lib/kestrune/typst" "Files: usr/include/SQLiteCpp/*" "Files: usr/include/nlohmann/*" \
    "Files: usr/include/tl/*" "License: GFL" "License: Bitstream-Vera"; do
    grep -q -x -F "$part" "$copyright" || fail "the copyright file has no line \"$part\""
  done
}

# The command line answers without a display: the help and the version print and end the program, and
# a mistaken option gets one line and the hint, with the usage error's status.
check_command_line() {
  local program=$1 out status
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version) || fail "--version failed"
  [ "$out" = "Kestrune 0.1.0" ] || fail "--version printed: $out"
  local option
  for option in --help -h; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" $option) || fail "$option failed"
    [[ "$out" == "Usage: kestrune [OPTION...]"* ]] || fail "$option printed: $out"
    grep -q "app.kestrune.desktop/kestrune.db" <<<"$out" || fail "$option does not say where the data lives"
  done
  status=0
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --bogus 2>&1 >/dev/null) || status=$?
  [ "$status" = 2 ] || fail "--bogus ended with status $status"
  [ "$out" = "kestrune: unknown option --bogus
Try 'kestrune --help' for more information." ] || fail "--bogus printed: $out"
}

case "$mode" in
install)
  DESTDIR="$scratch/root" cmake --install "$build_dir" --prefix /usr >/dev/null
  check_layout "$scratch/root/usr"
  validate "$scratch/root/usr"
  check_copyright "$scratch/root/usr" "$build_dir/apps/desktop/page-packages.json"
  check_command_line "$build_dir/apps/desktop/kestrune"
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
  # needed: the window's toolkits are among them, and so are libcurl, poppler and its cairo output,
  # which the program reaches only through its private libraries.
  [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
  # The built-in fonts are links to Debian's fonts-inter.
  for library in $(library_packages "$build_dir") fonts-inter; do
    [[ ", $depends," =~ ,\ $library[\ ,] ]] || fail "Depends lacks $library: $depends"
  done
  echo "check: $(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(field Installed-Size) KiB"
  echo "check: Depends: $depends"
  # No maintainer scripts: the package installs files and nothing more.
  scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -E '^(pre|post)(inst|rm)$' || true)
  [ -z "$scripts" ] || fail "the package has maintainer scripts: $scripts"
  # Debian's checks, all of them: any error or warning that the package does not override with its
  # reason fails the test. The full report is printed either way.
  lintian_report=$(lintian --info --pedantic --display-experimental --fail-on none "$deb" 2>&1)
  echo "check: lintian --info --pedantic:"
  echo "${lintian_report:-  (nothing)}" | sed 's/^/  /'
  if grep -E '^[EW]: ' <<<"$lintian_report" >/dev/null; then
    fail "lintian reports errors or warnings"
  fi

  dpkg -x "$deb" "$scratch/unpacked"
  check_layout "$scratch/unpacked/usr"
  # The program runs from another folder than the one it was unpacked into, so nothing it finds can
  # have been found through a path fixed when it was unpacked; and it holds no path of this machine's
  # sources or build.
  mkdir "$scratch/elsewhere"
  mv "$scratch/unpacked" "$scratch/elsewhere/root"
  program="$scratch/elsewhere/root/usr/bin/kestrune"
  # The dependency on fonts-inter, as installing the package would satisfy it: the folder its links
  # lead to, in the unpacked root, is this machine's.
  fonts_folder="$scratch/elsewhere/root/usr/share/kestrune/fonts/$font_target"
  mkdir -p "$(dirname "$fonts_folder")"
  ln -s "$(realpath -m "/usr/share/kestrune/fonts/$font_target")" "$fonts_folder"
  check_command_line "$program"
  for built in "$program" "$scratch"/elsewhere/root/usr/lib/kestrune/{kestrune_pdf_reader,private/libkestrune_*.so}; do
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
