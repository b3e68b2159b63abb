#!/usr/bin/env bash
# Peak memory of a similar scan of a folder that holds a sparse 1.5 GiB .webp (a few bytes
# on disk) beside two small pictures. The decoder refuses files above its size cap before
# reading them, so the peak stays that of the small pictures.
#   bench/similarity/sparse-memory.sh [path/to/lumasift-scan]
set -euo pipefail
cd "$(dirname "$0")/../.."
scan=${1:-build/src/cli/lumasift-scan}
dir=bench/out/sparse-memory
rm -rf "$dir" && mkdir -p "$dir"

# Two 64 x 64 BMPs of nearly one colour, and a tiny WebP followed by a 1.5 GiB hole.
python3 - "$dir" <<'PY'
import base64, struct, sys
folder = sys.argv[1]
def bmp(path, rgb):
    w = h = 64
    pixels = bytes(rgb[::-1]) * (w * h)
    header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    open(path, 'wb').write(header + info + pixels)
bmp(f'{folder}/a.bmp', (200, 80, 40))
bmp(f'{folder}/b.bmp', (200, 82, 40))
# A 1 x 1 lossless WebP; the hole after its RIFF container makes the file 1.5 GiB long.
open(f'{folder}/huge.webp', 'wb').write(base64.b64decode('UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA=='))
PY
truncate -s 1536M "$dir/huge.webp"

/usr/bin/time -v "$scan" --mode similar "$dir" 2>&1 >/dev/null | grep -E 'Maximum resident|Elapsed'
