#!/usr/bin/env bash
# Times lumasift-scan --mode exact against jdupes, rdfind, fdupes and rmlint on the photo
# tree (bench/data/tree, made by make-tree.sh) with a warm cache, and checks that every
# tool found the same groups of image files.
#
#   bench/exact/run.sh [--rounds N] [--tools a,b,...] [--before OTHER_SCAN] [--cold] [--depths N,M] [TREE]
#       (default: 5 rounds, all five tools, bench/data/tree; --before times another build
#       of lumasift-scan in the same rounds; --cold drops the page cache before every run,
#       as root; --depths also times lumasift-scan --io-depth N for each N)
set -euo pipefail
source "$(dirname "$0")/common.sh"

rounds=5
tools=lumasift-scan,jdupes,rdfind,fdupes,rmlint
tree="$data_dir/tree"
before=()
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --tools) tools="$2"; shift 2 ;;
        --before) before=(--before "$2"); shift 2 ;;
        --cold) extra+=(--cold); shift ;;
        --depths) extra+=(--depths "$2"); shift 2 ;;
        -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
        *) tree="$1"; shift ;;
    esac
done

ensure_packages jdupes rdfind fdupes rmlint time python3

scanner="$repo_root/build/src/cli/lumasift-scan"
if [ ! -x "$scanner" ] || [ "${REBUILD:-1}" = 1 ]; then
    cmake -S "$repo_root" -B "$repo_root/build" -G Ninja >/dev/null
    ninja -C "$repo_root/build" -j2 lumasift-scan >/dev/null
fi

if [ ! -d "$tree" ]; then
    echo "run: no tree at $tree; make it with bench/exact/make-tree.sh" >&2
    exit 1
fi

mkdir -p "$out_dir"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs, $(free -g | awk '/^Mem:/ {print $2}') GiB RAM, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tree: $tree"
/usr/bin/python3 "$bench_root/exact/timing.py" "$scanner" "$tree" --rounds "$rounds" --tools "$tools" "${before[@]}" "${extra[@]}" --out "$out_dir/exact-timing.json"
