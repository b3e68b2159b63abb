#!/usr/bin/env bash
# Builds bench/data/tree: over 20,000 image files made from Debian's wallpaper packages,
# with byte copies, same-size variants, upper-case extensions, nested and hidden folders
# and files that are not images. Deterministic; a second run reuses what exists.
#
#   bench/exact/make-tree.sh [--library N]     (default 16000 distinct library photos)
# TREE=DIR makes the tree there instead of bench/data/tree.
set -euo pipefail
source "$(dirname "$0")/common.sh"

packages=(
    desktop-base gnome-backgrounds mate-backgrounds plasma-workspace-wallpapers
    ukui-wallpapers lomiri-wallpapers lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 sway-backgrounds
)

ensure_packages python3-pil
mkdir -p "$data_dir/debs" "$data_dir/unpacked"

for p in "${packages[@]}"; do
    if ! compgen -G "$data_dir/debs/${p}_*.deb" >/dev/null; then
        echo "make-tree: downloading $p" >&2
        # apt's sandbox user must be able to write here, or apt warns and downloads as root
        (cd "$data_dir/debs" && apt-get download "$p" 2>&1 | grep -v '^W: Download is performed unsandboxed' >&2 || true)
        compgen -G "$data_dir/debs/${p}_*.deb" >/dev/null || { echo "make-tree: could not download $p" >&2; exit 1; }
    fi
    if [ ! -d "$data_dir/unpacked/$p" ]; then
        rm -rf "$data_dir/unpacked/$p.tmp"
        dpkg-deb -x "$(compgen -G "$data_dir/debs/${p}_*.deb" | head -n1)" "$data_dir/unpacked/$p.tmp"
        mv "$data_dir/unpacked/$p.tmp" "$data_dir/unpacked/$p"
    fi
done

tree=${TREE:-$data_dir/tree}
/usr/bin/python3 "$bench_root/exact/make_tree.py" "$data_dir/unpacked" "$tree" "$@"

echo "make-tree: $tree" >&2
/usr/bin/python3 - "$tree" <<'PY' >&2
import os, sys
exts = {"jpg", "jpeg", "png", "heic", "tiff", "bmp", "gif", "webp"}
images = other = hidden = size = 0
for root, dirs, files in os.walk(sys.argv[1]):
    in_hidden = any(part.startswith(".") for part in os.path.relpath(root, sys.argv[1]).split(os.sep) if part != ".")
    for name in files:
        path = os.path.join(root, name)
        size += os.lstat(path).st_size
        if in_hidden or name.startswith("."):
            hidden += 1
        elif name.rsplit(".", 1)[-1].lower() in exts and "." in name:
            images += 1
        else:
            other += 1
print(f"  {images} image files, {other} other files, {hidden} hidden files, {size / 1e9:.2f} GB")
PY
