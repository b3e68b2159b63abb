#!/usr/bin/python3
"""Builds a tree of 50,000 small image-named files for the exact-scan benchmark.

    make_small_tree.py OUT [--files N]

Sizes are drawn from a narrow range (200 bytes to 16 KiB), so most files share their size
with others of different content: the case where a scan must read to tell them apart. One
file in five is a byte copy of an earlier one (in another folder); one in fifty differs from
an earlier one in a single byte. Names spread over 40 top folders of 25 subfolders each,
with the eight image extensions in mixed case. Deterministic (fixed seed).
"""

import argparse
import os
import random

EXTENSIONS = ["jpg", "JPG", "jpeg", "png", "PNG", "gif", "webp", "bmp", "tiff", "heic"]


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--files", type=int, default=50000)
    args = parser.parse_args()
    rng = random.Random(50000)
    made = []
    tmp = args.out + ".part"
    os.makedirs(tmp, exist_ok=True)
    for i in range(args.files):
        folder = os.path.join(tmp, f"set{i % 40:02d}", f"roll{(i // 40) % 25:02d}")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"IMG_{i:06d}.{rng.choice(EXTENSIONS)}")
        roll = rng.random()
        if made and roll < 0.20:
            data = open(rng.choice(made), "rb").read()
        elif made and roll < 0.22:
            data = bytearray(open(rng.choice(made), "rb").read())
            data[rng.randrange(len(data))] ^= 0xFF
            data = bytes(data)
        else:
            data = rng.randbytes(rng.randint(200, 16384))
        with open(path, "wb") as f:
            f.write(data)
        if len(made) < 5000 or rng.random() < 0.1:
            made.append(path)
    os.rename(tmp, args.out)


if __name__ == "__main__":
    main()
