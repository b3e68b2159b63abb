#!/usr/bin/env bash
# lumasift-scan --mode exact against jdupes -r on one tree with hyperfine (warm cache), then
# the peak memory and CPU time of one run of each through /usr/bin/time -v.
#
#   bench/exact/hyperfine.sh [--runs N] [TREE]      (default: 10 runs, bench/data/tree)
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=10
tree="$data_dir/tree"
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
        *) tree="$1"; shift ;;
    esac
done

ensure_packages hyperfine jdupes time
scanner="$repo_root/build/src/cli/lumasift-scan"
[ -x "$scanner" ] || { cmake -S "$repo_root" -B "$repo_root/build" -G Ninja >/dev/null; ninja -C "$repo_root/build" -j2 lumasift-scan >/dev/null; }
[ -d "$tree" ] || { echo "hyperfine: no tree at $tree" >&2; exit 1; }

echo "machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
# jdupes exits 1 when it finds duplicates; -i ignores the status.
hyperfine -N -i --warmup 1 --runs "$runs" \
    "$scanner --mode exact --json $tree" \
    "jdupes -r $tree"
for cmd in "$scanner --mode exact --json $tree" "jdupes -r $tree"; do
    /usr/bin/time -v $cmd 2>&1 >/dev/null | awk -v c="$(basename "${cmd%% *}")" '
        /User time/ {u = $NF} /System time/ {s = $NF} /Elapsed/ {e = $NF} /Maximum resident/ {m = $NF}
        END {printf "%-14s wall %s  CPU %.2f s  peak RSS %.1f MiB\n", c, e, u + s, m / 1024}'
done
