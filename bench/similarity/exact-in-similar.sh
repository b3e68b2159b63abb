#!/usr/bin/env bash
# Checks a property of the similar scan on a tree of photographs: every group of byte-identical
# files (what the exact scan finds) lies whole within one group of the similar scan, whatever
# the picture. Prints the groups that are split or left out, and exits 1 if there is one.
#   bench/similarity/exact-in-similar.sh [TREE] [BUILD_DIR]
# The default tree is bench/data/tree-similar, made once by bench/exact/make-tree.sh with a
# library of 4,000 photos (about 5,300 image files with their copies).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tree=${1:-$root/bench/data/tree-similar}
build=$(realpath -m "${2:-$root/build}")

[ -d "$tree" ] || TREE=$tree "$root/bench/exact/make-tree.sh" --library 4000
[ -d "$build" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" -j2 lumasift-scan lumasift-scan-images >/dev/null
scan=$build/src/cli/lumasift-scan
[ -x "$scan" ] || scan=$(find "$build" -name lumasift-scan -type f -perm -u+x | head -n1)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$scan" --mode exact --json "$tree" >"$out/exact.json"
start=$(date +%s.%N)
"$scan" --mode similar --limit all --no-cache --json "$tree" >"$out/similar.json"
end=$(date +%s.%N)
echo "similar scan: $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }') s"
/usr/bin/python3 - "$out/exact.json" "$out/similar.json" <<'PY'
import json, sys
exact = json.load(open(sys.argv[1]))["groups"]
similar = json.load(open(sys.argv[2]))["groups"]
group_of = {}
for i, g in enumerate(similar):
    for url in g["fileURLs"]:
        group_of[url] = i
split = left_out = 0
for g in exact:
    found = {group_of.get(url) for url in g["fileURLs"]}
    if found == {None}:
        left_out += 1
        print("left out:", " ".join(g["fileURLs"]))
    elif len(found) > 1:
        split += 1
        print("split:", " ".join(g["fileURLs"]))
print(f"{len(exact)} groups of byte-identical files, {sum(len(g['fileURLs']) for g in exact)} files; "
      f"{len(similar)} similar groups; split {split}, left out {left_out}")
sys.exit(1 if split or left_out else 0)
PY
