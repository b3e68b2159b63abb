#!/usr/bin/env bash
# Shows that lumasift-scan's peak memory does not grow with the size of the files it
# hashes: scans three folders, each holding three identical files of 100 KB, 100 MB and
# 1 GB, and prints the peak resident set size of each scan (warm cache, median of 3).
#
#   bench/exact/memory.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages time python3
scanner="$repo_root/build/src/cli/lumasift-scan"
[ -x "$scanner" ] || { cmake -S "$repo_root" -B "$repo_root/build" -G Ninja >/dev/null; ninja -C "$repo_root/build" -j2 lumasift-scan >/dev/null; }

root="$data_dir/memory"
for size in 100K 100M 1G; do
    dir="$root/$size"
    if [ ! -f "$dir/c.jpg" ]; then
        mkdir -p "$dir"
        # pseudo-random content, so that no layer can shortcut runs of zeros
        /usr/bin/python3 - "$dir/a.jpg" "$size" <<'PY'
import random, sys
units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
total = int(sys.argv[2][:-1]) * units[sys.argv[2][-1]]
block = random.Random(7).randbytes(1 << 20)
with open(sys.argv[1] + ".part", "wb") as out:
    written = 0
    while written < total:
        chunk = block[: min(len(block), total - written)]
        out.write(written.to_bytes(8, "little") + chunk[8:] if len(chunk) > 8 else chunk)
        written += len(chunk)
PY
        mv "$dir/a.jpg.part" "$dir/a.jpg"
        cp "$dir/a.jpg" "$dir/b.jpg"
        cp "$dir/a.jpg" "$dir/c.jpg"
    fi
done

printf '%-8s %12s %10s %8s %14s\n' "files" "bytes hashed" "median s" "CPU s" "peak RSS MiB"
for size in 100K 100M 1G; do
    dir="$root/$size"
    cat "$dir"/*.jpg >/dev/null   # warm the cache
    results=()
    for i in 1 2 3; do
        results+=("$( { /usr/bin/time -f '%e %U %S %M' "$scanner" --mode exact --json "$dir" >/dev/null; } 2>&1 )")
    done
    bytes=$(( $(stat -c %s "$dir/a.jpg") * 3 ))
    printf '%s\n' "${results[@]}" | sort -n | sed -n 2p | {
        read -r secs user sys kib
        printf '3 x %-4s %12d %10s %8s %14.1f\n' "$size" "$bytes" "$secs" "$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')" \
            "$(awk -v k="$kib" 'BEGIN {print k / 1024}')"
    }
done
