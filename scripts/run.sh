#!/usr/bin/env bash
# Starts the desktop program from the build directory.
set -euo pipefail
build_dir=${1:-build}
program="$build_dir/apps/desktop/kestrune"
if [ ! -x "$program" ]; then
  echo "Kestrune's window is not built yet: the libraries and their tests are (make test)."
  exit 0
fi
exec "$program" "${@:2}"
