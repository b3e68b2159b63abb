#!/usr/bin/env bash
# Builds the library-like parts of the similarity harness under bench/data/similarity/:
#   library-tune/  windows cut from the photographs of ukui-wallpapers, lomiri-wallpapers-16.04,
#                  lomiri-wallpapers-20.04 and mate-backgrounds: for tuning
#   library-held/  windows cut from the wallpapers of plasma-workspace-wallpapers (mostly
#                  photographs, some graphics) that are not pictures of the tuning part: held
#                  out, measured only to report figures
# Each holds up to WINDOWS windows (default 2,400; fewer where a photograph has no room for more
# windows that overlap little), three in five of them with copies (make_library.py says which).
# Packages are fetched with apt-get download and unpacked, never installed; the parts need
# python3-pil and python3-numpy, installed here when missing.
#   bench/similarity/make-library.sh [WINDOWS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../data/similarity
src=$data/library-src
windows=${1:-2400}
mkdir -p "$src/debs-tune" "$src/debs-held" "$src/extract-tune" "$src/extract-held"
# shellcheck source=../exact/common.sh
. "$here/../exact/common.sh"
ensure_packages python3-pil python3-numpy

fetch() { # PART PACKAGE...
    local part=$1 deb
    shift
    [ -n "$(ls "$src/debs-$part")" ] || (cd "$src/debs-$part" && apt-get download "$@")
    for deb in "$src/debs-$part"/*.deb; do dpkg-deb -x "$deb" "$src/extract-$part"; done
}
fetch tune ukui-wallpapers lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 mate-backgrounds
fetch held plasma-workspace-wallpapers

# The same elephants come at three sizes in mate-backgrounds: the picker keeps one of them.
mapfile -t tune < <(find "$src/extract-tune" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | sort)
mapfile -t tune < <(/usr/bin/python3 "$here/make_library.py" pick -- "${tune[@]}")
# Plasma ships each wallpaper at many sizes: its largest.
held=()
for d in "$src"/extract-held/usr/share/wallpapers/*/contents/images; do
    held+=("$d/$(ls -S "$d" | head -1)")
done
mapfile -t held < <(/usr/bin/python3 "$here/make_library.py" pick --against "${tune[@]}" -- "${held[@]}")
echo "make-library: ${#tune[@]} photographs for tuning, ${#held[@]} held out"

nice /usr/bin/python3 "$here/make_library.py" "$data/library-tune" 25 "$windows" "${tune[@]}"
nice /usr/bin/python3 "$here/make_library.py" "$data/library-held" 26 "$windows" "${held[@]}"
