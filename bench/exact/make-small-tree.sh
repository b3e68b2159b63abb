#!/usr/bin/env bash
# Builds bench/data/small-tree: 50,000 small files with image extensions, most of them
# sharing their size with files of other content, a fifth of them byte copies.
#
#   bench/exact/make-small-tree.sh [--files N]
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages python3
[ -d "$data_dir/small-tree" ] || /usr/bin/python3 "$bench_root/exact/make_small_tree.py" "$data_dir/small-tree" "$@"
echo "make-small-tree: $data_dir/small-tree ($(find "$data_dir/small-tree" -type f | wc -l) files, $(du -sh "$data_dir/small-tree" | cut -f1))" >&2
