#!/usr/bin/python3
"""Builds the photo tree for the exact-scan benchmark from unpacked wallpaper packages.

    make_tree.py UNPACKED_DIR TREE_DIR [--library N] [--seed S]

UNPACKED_DIR holds one folder per package (dpkg-deb -x). TREE_DIR receives:

  originals/<package>/...      every regular file of the packages (images, SVG, XML, docs)
  wallpapers/                  a byte copy of every raster image of the packages
  library/<year>/<month>/      N distinct photos: crops of the wallpapers at 640-2048 px,
                               mostly JPEG, some PNG, WebP, BMP and GIF
  backup/                      byte copies of 15 % of the library, same names
  albums/<album>/              third copies of 3 % of the library
  phone-import/DCIM/100MEDIA/  copies of 5 % of the library renamed to .JPG, .JPEG, .PNG, ...
  edited/<year>/               same-size variants of 6 % of the library: one byte inverted
                               in the middle (or near the end); a tenth of them copied again
  holiday.jpg/                 a folder named like an image, holding copies
  scans/                       copies with the excluded extension .tif
  .thumbnails/, .hidden*.jpg   hidden copies, which the scan skips
  sidecars (.xmp), READMEs, empty .jpg files

Every choice comes from a fixed seed and every file is named by its index, so a run
produces the same bytes on every machine with the same Pillow. Files that already exist
are kept, so a second run only fills in what is missing. Copies are real copies, never
hard links or reflinks.
"""

import argparse
import os
import random
import sys
from pathlib import Path

from PIL import Image

RASTER = {".jpg", ".jpeg", ".png", ".webp"}
ALBUMS = ["Family", "Holidays 2019", "Été à Nice", "Best of", "Print"]
FORMATS = [("jpg", 86), ("png", 4), ("webp", 4), ("bmp", 1), ("gif", 1), ("jpeg", 4)]


def write_atomically(dest: Path, data: bytes) -> None:
    dest.parent.mkdir(parents=True, exist_ok=True)
    tmp = dest.with_name(dest.name + ".part")
    tmp.write_bytes(data)
    os.replace(tmp, dest)


def copy_file(src: Path, dest: Path) -> bool:
    """A real byte copy (read, then write); kept when it exists with the source's size."""
    if dest.exists() and dest.stat().st_size == src.stat().st_size:
        return False
    write_atomically(dest, src.read_bytes())
    return True


def sources(unpacked: Path) -> list[Path]:
    found = []
    for root, dirs, files in os.walk(unpacked):
        dirs.sort()
        for name in sorted(files):
            path = Path(root, name)
            if path.suffix.lower() in RASTER and path.is_file() and not path.is_symlink():
                found.append(path)
    return found


def library_path(index: int, fmt: str) -> str:
    year = 2012 + index % 12
    month = 1 + (index // 12) % 12
    if index % 500 == 7:
        return f"library/{year}/{month:02d}/Ausflug nach Zürich/photo {index:05d}.{fmt}"
    return f"library/{year}/{month:02d}/IMG_{index:05d}.{fmt}"


def plan_library(count: int, seed: int, n_sources: int) -> list[dict]:
    """The recipe of every library photo, drawn from one seeded generator per photo."""
    names, weights = zip(*FORMATS)
    plans = []
    for index in range(count):
        rng = random.Random(f"{seed}/library/{index}")
        fmt = rng.choices(names, weights)[0]
        plans.append({
            "index": index,
            "source": index % n_sources,
            "path": library_path(index, fmt),
            "fmt": fmt,
            "crop": (rng.uniform(0.45, 1.0), rng.uniform(0.45, 1.0), rng.random(), rng.random()),
            "long_side": rng.randint(640, 2048) if fmt in ("jpg", "jpeg", "webp") else rng.randint(320, 640),
            "quality": rng.randint(72, 92),
            "mirror": rng.random() < 0.3,
        })
    return plans


def load_source(path: Path) -> Image.Image:
    image = Image.open(path)
    if image.mode == "P":
        image = image.convert("RGBA")  # palette with transparency: Pillow wants RGBA first
    image.draft("RGB", (2048, 2048))  # JPEG: decode at a reduced scale, much faster
    image = image.convert("RGB")
    image.thumbnail((2048, 2048), Image.BILINEAR)
    return image


def render(image: Image.Image, plan: dict) -> bytes:
    import io

    fw, fh, fx, fy = plan["crop"]
    w, h = image.size
    cw, ch = max(16, int(w * fw)), max(16, int(h * fh))
    x, y = int((w - cw) * fx), int((h - ch) * fy)
    photo = image.crop((x, y, x + cw, y + ch))
    scale = plan["long_side"] / max(cw, ch)
    photo = photo.resize((max(8, round(cw * scale)), max(8, round(ch * scale))), Image.BILINEAR)
    if plan["mirror"]:
        photo = photo.transpose(Image.FLIP_LEFT_RIGHT)
    out = io.BytesIO()
    fmt = plan["fmt"]
    if fmt in ("jpg", "jpeg"):
        photo.save(out, "JPEG", quality=plan["quality"])
    elif fmt == "webp":
        photo.save(out, "WEBP", quality=plan["quality"], method=2)
    elif fmt == "png":
        photo.save(out, "PNG", compress_level=3)
    elif fmt == "gif":
        photo.convert("P", palette=Image.ADAPTIVE).save(out, "GIF")
    else:
        photo.save(out, "BMP")
    return out.getvalue()


def build_library(tree: Path, srcs: list[Path], plans: list[dict]) -> int:
    made = 0
    by_source: dict[int, list[dict]] = {}
    for plan in plans:
        if not (tree / plan["path"]).exists():
            by_source.setdefault(plan["source"], []).append(plan)
    for number, (source, todo) in enumerate(sorted(by_source.items()), 1):
        image = load_source(srcs[source])
        for plan in todo:
            write_atomically(tree / plan["path"], render(image, plan))
            made += 1
        if number % 25 == 0 or number == len(by_source):
            print(f"  library: {number}/{len(by_source)} wallpapers done, {made} photos made", file=sys.stderr)
    return made


def invert_byte(data: bytes, position: int) -> bytes:
    return data[:position] + bytes([data[position] ^ 0xFF]) + data[position + 1:]


def upper_name(path: str, index: int) -> str:
    stem, ext = os.path.splitext(os.path.basename(path))
    ext = ext[1:]
    if ext == "jpg" and index % 3 == 0:
        ext = "jpeg"
    return f"{stem}.{ext.upper()}"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("unpacked", type=Path)
    parser.add_argument("tree", type=Path)
    parser.add_argument("--library", type=int, default=16000, help="distinct library photos (default 16000)")
    parser.add_argument("--seed", type=int, default=20240601)
    args = parser.parse_args()

    unpacked, tree = args.unpacked.resolve(), args.tree.resolve()
    srcs = sources(unpacked)
    if not srcs:
        print(f"make_tree: no images under {unpacked}", file=sys.stderr)
        return 1
    print(f"make_tree: {len(srcs)} wallpapers from {unpacked}", file=sys.stderr)
    if tree.exists():
        for leftover in tree.rglob("*.part"):  # an interrupted earlier run
            leftover.unlink()

    # The packages as installed, and a flat copy of their images.
    for root, dirs, files in os.walk(unpacked):
        dirs.sort()
        for name in sorted(files):
            src = Path(root, name)
            if src.is_file() and not src.is_symlink():
                copy_file(src, tree / "originals" / src.relative_to(unpacked))
    for src in srcs:
        rel = src.relative_to(unpacked)
        copy_file(src, tree / "wallpapers" / (rel.parts[0] + "-" + "_".join(rel.parts[1:])))

    plans = plan_library(args.library, args.seed, len(srcs))
    build_library(tree, srcs, plans)

    rng = random.Random(f"{args.seed}/copies")
    indices = list(range(len(plans)))

    def pick(fraction: float) -> list[dict]:
        return [plans[i] for i in sorted(rng.sample(indices, int(len(plans) * fraction)))]

    backup = pick(0.15)
    for plan in backup:
        copy_file(tree / plan["path"], tree / "backup" / plan["path"].removeprefix("library/"))
    for n, plan in enumerate(backup[:: 5]):  # three of a kind: library, backup and an album
        copy_file(tree / plan["path"], tree / "albums" / ALBUMS[n % len(ALBUMS)] / os.path.basename(plan["path"]))
    for plan in pick(0.05):
        copy_file(tree / plan["path"],
                  tree / "phone-import/DCIM/100MEDIA" / upper_name(plan["path"], plan["index"]))

    for n, plan in enumerate(pick(0.06)):
        dest = tree / "edited" / plan["path"].split("/")[1] / (Path(plan["path"]).stem + "_edit" + Path(plan["path"]).suffix)
        data = (tree / plan["path"]).read_bytes()
        if not (dest.exists() and dest.stat().st_size == len(data)):
            position = len(data) // 2 if n % 10 < 7 else len(data) - 3
            write_atomically(dest, invert_byte(data, position))
        if n % 10 == 0:
            copy_file(dest, dest.parent / "copies" / dest.name)

    for plan in pick(0.002):
        copy_file(tree / plan["path"], tree / "holiday.jpg" / os.path.basename(plan["path"]))
    for plan in pick(0.002):
        copy_file(tree / plan["path"], tree / "scans" / (Path(plan["path"]).stem + ".tif"))
    for plan in pick(0.01):
        copy_file(tree / plan["path"], tree / ".thumbnails" / os.path.basename(plan["path"]))
    for plan in pick(0.001):
        folder = Path(plan["path"]).parent
        copy_file(tree / plan["path"], tree / folder / (".hidden-" + os.path.basename(plan["path"])))

    # Files that are not images: sidecars (half of them with the same template text), notes,
    # and empty images, which are never duplicates.
    for n, plan in enumerate(pick(0.03)):
        dest = tree / (os.path.splitext(plan["path"])[0] + ".xmp")
        if not dest.exists():
            body = "rating=3\n" if n % 2 else f"rating={n % 5}\nsource={plan['path']}\n"
            write_atomically(dest, ("<x:xmpmeta>\n" + body + "</x:xmpmeta>\n").encode())
    for folder in ("library", "backup", "albums", "edited", "phone-import"):
        dest = tree / folder / "README.txt"
        if not dest.exists():
            write_atomically(dest, b"Photos copied from the old laptop. Do not edit.\n")
    for rel in ("library/empty-1.jpg", "albums/empty-2.jpg", "phone-import/EMPTY.JPG"):
        if not (tree / rel).exists():
            write_atomically(tree / rel, b"")
    return 0


if __name__ == "__main__":
    sys.exit(main())
