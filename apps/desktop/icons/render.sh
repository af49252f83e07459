#!/usr/bin/env bash
# Draws the icon's PNG sizes from icon.svg with rsvg-convert (Debian's librsvg2-bin). The sizes of the
# icon theme that the program installs beside the files of the window and the other platforms
# (32x32.png, 128x128.png, 128x128@2x.png, icon.ico, icon.icns), which were drawn before the SVG.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 48 64 512; do
  rsvg-convert --width "$size" --height "$size" icon.svg --output "${size}x${size}.png"
done
