#!/usr/bin/env bash
# Builds bench/data/small-tree: 50,000 small files with image extensions, most of them
# sharing their size with files of other content, a fifth of them byte copies.
#
#   bench/exact/make-small-tree.sh [--files N]
set -euo pipefail
source "$(dirname "$0")/common.sh"

#   bench/exact/make-small-tree.sh --files 500000   (bench/data/small-tree-500000)
ensure_packages python3
files=50000
[ "${1:-}" = --files ] && files="$2"
tree="$data_dir/small-tree"
[ "$files" = 50000 ] || tree="$data_dir/small-tree-$files"
[ -d "$tree" ] || /usr/bin/python3 "$bench_root/exact/make_small_tree.py" "$tree" --files "$files"
echo "make-small-tree: $tree ($(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1))" >&2
