#!/usr/bin/env bash
# Builds the partial-copies parts of the similarity harness (make_partial.py) from the
# photographs of the edits parts (make-edits.sh makes them): partial-tune/ from edits-tune/,
# partial-held/ from edits-held/, partial-fresh/ from edits-fresh/ (see below). The negatives' photographs come from packages no edits part
# uses: mate-backgrounds for the tuning part, ukui-wallpapers and desktop-base for the held-out part (fetched by
# bench/exact/make-tree.sh into bench/data/unpacked), one file per picture (no other size of one).
#   bench/similarity/make-partial.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../data
source "$here/../exact/common.sh"
ensure_packages python3-pil
[ -d "$data/unpacked/mate-backgrounds" ] && [ -d "$data/unpacked/ukui-wallpapers" ] \
    || TREE=$data/tree-similar "$here/../exact/make-tree.sh" --library 4000
mapfile -t mate < <(find "$data/unpacked/mate-backgrounds" -name '*.jpg' ! -name '*_[0-9]*x[0-9]*' ! -name '*-nologo*' | sort | head -n 24)
mapfile -t ukui < <(find "$data/unpacked/ukui-wallpapers" "$data/unpacked/desktop-base" -name '*.jpg' ! -name '*_[0-9]*x[0-9]*' ! -name '*-nologo*' | sort | head -n 24)
nice /usr/bin/python3 "$here/make_partial.py" "$data/similarity/edits-tune" "$data/similarity/partial-tune" 61 "${mate[@]}"
nice /usr/bin/python3 "$here/make_partial.py" "$data/similarity/edits-held" "$data/similarity/partial-held" 62 "${ukui[@]}"
# A fresh held-out part, from photographs none of the parts above uses: those of the held-out
# edits part edits-fresh (scikit-image's and OpenCV's samples), with the photographs of edits-npm
# (npm packages' examples) as its negatives. Made only where both are present (FRESH_EDITS and
# FRESH_OTHERS name them elsewhere).
fresh=${FRESH_EDITS:-$data/similarity/edits-fresh}
others=${FRESH_OTHERS:-$data/similarity/edits-npm}
if [ -d "$fresh" ] && [ -d "$others" ]; then
    mapfile -t npm < <(find "$others" -name 'n[0-9][0-9]__original.*' | sort)
    nice /usr/bin/python3 "$here/make_partial.py" "$fresh" "$data/similarity/partial-fresh" 63 "${npm[@]}"
fi
echo "make-partial: $(ls "$data/similarity/partial-tune" | wc -l) and $(ls "$data/similarity/partial-held" | wc -l) files" >&2
