#!/usr/bin/env bash
# Builds the labelled image set of the similarity harness under bench/data/similarity/:
#   set/      FAMILY__KIND.EXT — originals from Debian wallpaper packages, their edits, and
#             look-alike negatives (families named la-…)
#   speed/    12-megapixel JPEGs for the speed comparison
# Needs ImageMagick and heif-enc (libheif-examples); installs them if missing (and does only
# that with --tools-only).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../data/similarity
mkdir -p "$data/debs" "$data/extract" "$data/set" "$data/speed"

need=()
for p in imagemagick libheif-examples findimagedupes; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q --no-install-recommends install "${need[@]}"
fi
[ "${1:-}" = --tools-only ] && exit 0
# shellcheck source=variants.sh
. "$here/variants.sh"

# Photographs from Debian's wallpaper packages (the package files only; nothing is installed).
if [ -z "$(ls "$data/debs")" ]; then
    (cd "$data/debs" && apt-get download ukui-wallpapers lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 mate-backgrounds)
fi
for deb in "$data"/debs/*.deb; do dpkg-deb -x "$deb" "$data/extract"; done

# Photos are the JPEGs; the same elephants come at three sizes, keep one.
mapfile -t sources < <(find "$data/extract" -type f -iname '*.jpg' ! -name 'Elephants_*' | sort)
# Packages can ship one picture twice (under other names or sizes); a second copy would count
# as a different picture. Compare 16 × 16 gray thumbnails and keep the first of each picture.
unique=()
declare -A thumb=()
for src in "${sources[@]}"; do
    thumb[$src]=$(convert "$src" -auto-orient -resize '16x16!' -colorspace Gray -depth 8 gray:- 2>/dev/null | od -An -v -tu1 | tr -s ' \n' ' ')
    copy=
    for kept in "${unique[@]}"; do
        rms=$(awk -v a="${thumb[$kept]}" -v b="${thumb[$src]}" 'BEGIN {
            n = split(a, x, " "); split(b, y, " "); s = 0
            for (i = 1; i <= n; i++) s += (x[i] - y[i]) ^ 2
            printf "%d", sqrt(s / n) }')
        if (( rms < 8 )); then copy=$kept; break; fi
    done
    if [ -n "$copy" ]; then echo "make-dataset: $src is $copy again, left out"; else unique+=("$src"); fi
done
sources=("${unique[@]}")
echo "make-dataset: ${#sources[@]} photographs"

variants() {
    local fam=$2
    [ -e "$data/set/${fam}__side15.jpg" ] && return 0
    make_original "$1" "$data/set/$fam"
    common_variants "$data/set/$fam"
}

i=0
for src in "${sources[@]}"; do
    i=$((i + 1))
    fam=$(printf 'p%02d' "$i")
    variants "$src" "$fam" &
    # two at a time: the machine is shared
    if (( i % 2 == 0 )); then wait; fi
done
wait

# Look-alikes: distant crops of one photograph (its left and right halves) are different
# pictures of the same scene.
i=0
for src in "${sources[@]}"; do
    i=$((i + 1))
    (( i % 4 == 0 )) || continue
    fam=$(printf 'la-%02d' "$i")
    [ -e "$data/set/${fam}-right__original.jpg" ] && continue
    convert "$src" -auto-orient -resize '1024x1024>' -gravity West -crop 50%x100%+0+0 +repage -quality 92 "$data/set/${fam}-left__original.jpg"
    convert "$src" -auto-orient -resize '1024x1024>' -gravity East -crop 50%x100%+0+0 +repage -quality 92 "$data/set/${fam}-right__original.jpg"
done

# 12-megapixel JPEGs (4000 × 3000) for the speed comparison.
i=0
for src in "${sources[@]}"; do
    i=$((i + 1))
    (( i <= 20 )) || break
    o=$data/speed/$(printf 's%02d' "$i")__original.jpg
    [ -e "$o" ] || convert "$src" -auto-orient -resize '4000x3000!' -quality 90 "$o"
done
echo "make-dataset: $(ls "$data/set" | wc -l) images in $data/set, $(ls "$data/speed" | wc -l) in $data/speed"
