#!/bin/sh
# The menus read right whatever the Wine prefix's locale: KELDO.exe draws its
# menu entries with its own font, so its menu bar and file menu look the same
# in a Japanese prefix and in one without Japanese settings (LANG=C.UTF-8: the C
# locale with file names in UTF-8, as a
# prefix of another language or Proton's usual one). The pictures of both
# are kept in BUILD/menus-any-locale for a look.
#   menus-any-locale.sh BUILD     (the mingw build folder; DISPLAY set)
# Exit status 77 (skipped) without an X display.
set -eu
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -n "${DISPLAY:-}" ] || { echo "no X display" >&2; exit 77; }
out="$build/menus-any-locale"
rm -rf "$out"
mkdir -p "$out"
c_prefix="$build/wineprefix-lang-c"
# Only the server of our own prefix is ours to stop; the Japanese one is the
# build's test prefix, which the test run stops.
trap 'WINEPREFIX="$c_prefix" wineserver -k 2>/dev/null || true' EXIT

shoot() { # LANG PREFIX FOLDER
    mkdir -p "$3"
    KELDO_WINE_LANG="$1" KELDO_SCREENSHOTS="Z:$(printf '%s' "$3" | tr / '\\')" \
        "$root/cmake/wine-run.sh" "$2" "$build/keldo_e2e.exe" \
        --gtest_also_run_disabled_tests --gtest_filter='MenuPictures.*' >"$3.log" 2>&1 ||
        { cat "$3.log" >&2; echo "the pictures in $1 could not be taken" >&2; exit 1; }
}
shoot ja_JP.UTF-8 "$build/wineprefix" "$out/ja"
shoot C.UTF-8 "$c_prefix" "$out/c"

status=0
for picture in menu-bar.bmp file-menu.bmp; do
    if ! cmp -s "$out/ja/$picture" "$out/c/$picture"; then
        echo "$picture differs between a Japanese prefix and a LANG=C.UTF-8 one (see $out)" >&2
        status=1
    fi
done
exit $status
