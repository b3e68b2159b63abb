#!/usr/bin/env bash
# Builds the partial-copies parts of the similarity harness (make_partial.py) from the
# photographs of the edits parts (make-edits.sh makes them): partial-tune/ from edits-tune/,
# partial-held/ from edits-held/. The negatives' photographs come from packages no edits part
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
echo "make-partial: $(ls "$data/similarity/partial-tune" | wc -l) and $(ls "$data/similarity/partial-held" | wc -l) files" >&2
