#!/usr/bin/env bash
# Runs the similarity harness: builds the engine and the harness, makes the labelled set if
# it is missing, and prints our figures next to findimagedupes' on the same images.
#   bench/similarity/run.sh [BUILD_DIR]     (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
data=$root/bench/data/similarity

[ -d "$build" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" -j2 lumasift_engine >/dev/null
cmake -S "$here" -B "$build/bench-similarity" -G Ninja -DLUMASIFT_BUILD="$build" >/dev/null
ninja -C "$build/bench-similarity" >/dev/null
bench=$build/bench-similarity/similarity_bench

[ -d "$data/speed" ] && [ -n "$(ls "$data/speed" 2>/dev/null)" ] || "$here/make-dataset.sh"

[ -n "$(ls "$data/edits-held" 2>/dev/null)" ] && [ -n "$(ls "$data/edits-fresh" 2>/dev/null)" ] \
    && [ -n "$(ls "$data/edits-npm" 2>/dev/null)" ] || "$here/make-edits.sh"

echo "## Lumasift print"
"$bench" "$data/set"
echo "## Lumasift print, frames and captions: tuning set"
"$bench" "$data/edits-tune"
echo "## Lumasift print, frames and captions: held-out set"
"$bench" "$data/edits-held"
echo "## Lumasift print, frames and captions: second held-out set"
"$bench" "$data/edits-fresh"
echo "## Lumasift print, frames and captions: third held-out set"
"$bench" "$data/edits-npm"
for part in tune held fresh npm; do
    echo "## Lumasift print, frames and captions: $part, photographs and negatives only"
    "$bench" "$data/edits-$part" --without g
done
echo "## FeaturePrint::compute() alone, on a photograph"
"$bench" "$data/set" --compute

echo "## findimagedupes (default threshold 90 %)"
groups=$(mktemp)
findimagedupes -q "$data/set" >"$groups" 2>/dev/null || true
"$bench" "$data/set" --groups "$groups"
rm -f "$groups"

echo "## Speed on $(ls "$data/speed" | wc -l) 12-megapixel JPEGs"
"$bench" "$data/speed" --speed
fp=$(mktemp -u)
start=$(date +%s.%N)
findimagedupes -q -n -f "$fp" "$data/speed" >/dev/null 2>&1 || true
end=$(date +%s.%N)
rm -f "$fp"
awk -v s="$start" -v e="$end" -v n="$(ls "$data/speed" | wc -l)" \
    'BEGIN { printf "findimagedupes fingerprints: %d images in %.2f s, %.2f images/s\n", n, e - s, n / (e - s) }'
