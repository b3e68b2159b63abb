#!/usr/bin/env bash
# Builds the labelled image set of the similarity harness under bench/data/similarity/:
#   set/      FAMILY__KIND.EXT — originals from Debian wallpaper packages, their edits, and
#             look-alike negatives (families named la-…)
#   speed/    12-megapixel JPEGs for the speed comparison
# Needs ImageMagick and heif-enc (libheif-examples); installs them if missing.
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

# Photographs from Debian's wallpaper packages (the package files only; nothing is installed).
if [ -z "$(ls "$data/debs")" ]; then
    (cd "$data/debs" && apt-get download ukui-wallpapers lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 mate-backgrounds)
fi
for deb in "$data"/debs/*.deb; do dpkg-deb -x "$deb" "$data/extract"; done

# Photos are the JPEGs; the same elephants come at three sizes, keep one.
mapfile -t sources < <(find "$data/extract" -type f -iname '*.jpg' ! -name 'Elephants_*' | sort)
echo "make-dataset: ${#sources[@]} photographs"

font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
variants() {
    local src=$1 fam=$2 out=$data/set
    local o=$out/${fam}__original.jpg
    [ -e "$out/${fam}__side15.jpg" ] && return 0
    convert "$src" -auto-orient -resize '1600x1600>' -quality 92 "$o"
    convert "$o" -resize 50% -quality 90 "$out/${fam}__resize50.jpg"
    convert "$o" -resize 25% -quality 90 "$out/${fam}__resize25.jpg"
    convert "$o" -quality 40 "$out/${fam}__q40.jpg"
    convert "$o" "$out/${fam}__png.png"
    convert "$o" -quality 75 "$out/${fam}__webp.webp"
    heif-enc -q 50 "$o" -o "$out/${fam}__heic.heic" >/dev/null
    convert "$o" -brightness-contrast 20x0 -quality 90 "$out/${fam}__bright.jpg"
    convert "$o" -brightness-contrast 0x30 -quality 90 "$out/${fam}__contrast.jpg"
    convert "$o" -gravity SouthEast -crop 95%x95%+0+0 +repage -quality 90 "$out/${fam}__crop5.jpg"
    convert "$o" -virtual-pixel edge -distort SRT 3 -quality 90 "$out/${fam}__rotate3.jpg"
    convert "$o" -font "$font" -pointsize 48 -fill 'rgba(255,255,255,0.8)' -gravity SouthEast \
        -annotate +30+30 '© 2024 Holiday' -quality 90 "$out/${fam}__watermark.jpg"
    convert "$o" -colorspace Gray -quality 90 "$out/${fam}__gray.jpg"
    convert "$o" -flop -quality 90 "$out/${fam}__mirror.jpg"
    convert "$o" -gravity West -crop 85%x100%+0+0 +repage -quality 90 "$out/${fam}__side15.jpg"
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

# Look-alikes: distant crops of one photograph — its left and right halves, and two views
# panned 40 % apart — are different pictures of the same scene.
i=0
for src in "${sources[@]}"; do
    i=$((i + 1))
    (( i % 4 == 0 )) || continue
    fam=$(printf 'la-%02d' "$i")
    [ -e "$data/set/${fam}-pan2__original.jpg" ] && continue
    convert "$src" -auto-orient -resize '1600x1600>' -gravity West -crop 50%x100%+0+0 +repage -quality 92 "$data/set/${fam}-left__original.jpg"
    convert "$src" -auto-orient -resize '1600x1600>' -gravity East -crop 50%x100%+0+0 +repage -quality 92 "$data/set/${fam}-right__original.jpg"
    convert "$src" -auto-orient -resize '1600x1600>' -gravity West -crop 60%x100%+0+0 +repage -quality 92 "$data/set/${fam}-pan1__original.jpg"
    convert "$src" -auto-orient -resize '1600x1600>' -gravity West -crop 60%x100%+640+0 +repage -quality 92 "$data/set/${fam}-pan2__original.jpg"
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
