#!/usr/bin/python3
"""Makes a library-like part of the similarity harness from a list of source photographs.

    make_library.py OUT_DIR SEED WINDOWS SOURCE...

Every picture is a window cut from one of the sources, as a photo library is full of different
pictures of one place: wide and narrow windows, close-ups (a small window brought up to size, so
smooth), skies (windows from the top of the photograph) and blurred backgrounds. Windows of one
source overlap by at most a third, so that every window is a picture of its own. Three windows in
five get copies (a similar scan of a real library finds about one group per five files), two to
four each, of the kinds a library collects: smaller, mailed (recompressed at a low quality),
web-sized, brightened, more contrast, turned by a quarter, a small crop, and tone edits (gray,
sepia, warm and cool white balance, more and less saturation).

Files are named sSSSwWWWW__KIND.EXT: the family sSSSwWWWW is one window (its original and its
copies), sSSS its source photograph. Everything comes from SEED, so a part is made the same on
every run with the same Pillow; files already there are not made again.
"""
import os
import sys

import numpy as np
from PIL import Image, ImageEnhance, ImageFilter

Image.MAX_IMAGE_PIXELS = None

ASPECTS = [4 / 3, 3 / 2, 16 / 9, 1.0, 3 / 4, 2 / 3]
SIDES = [640, 800, 1024, 1200, 1600]
# The copy kinds and how often each is drawn: the usual copies more often than tone edits.
KINDS = [("smaller", 3), ("mailed", 3), ("web", 3), ("bright", 2), ("turned", 2), ("contrast", 1),
         ("crop5", 1), ("gray", 2), ("sepia", 2), ("warm", 2), ("cool", 2), ("saturate", 2),
         ("desaturate", 1)]


def overlap(a, b):
    """The area two windows share, over the smaller one's."""
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[2], b[2]), min(a[3], b[3])
    if x1 <= x0 or y1 <= y0:
        return 0.0
    inter = (x1 - x0) * (y1 - y0)
    return inter / min((a[2] - a[0]) * (a[3] - a[1]), (b[2] - b[0]) * (b[3] - b[1]))


def pick_window(rng, width, height, taken):
    """A window (box, kind) of the source not overlapping the others by more than a third."""
    for _ in range(60):
        r = rng.random()
        kind = "plain" if r < 0.5 else "closeup" if r < 0.68 else "sky" if r < 0.8 else "blur"
        aspect = ASPECTS[rng.integers(len(ASPECTS))]
        if kind == "closeup":
            frac = rng.uniform(0.05, 0.14)
        elif kind == "sky":
            frac = rng.uniform(0.12, 0.4)
        else:
            frac = rng.uniform(0.12, 0.55)
        w = frac * width
        h = w / aspect
        if h > height * 0.9 or w < 48 or h < 48:
            continue
        x = rng.uniform(0, width - w)
        if kind == "sky":
            y = rng.uniform(0, max(1.0, min(height * 0.12, height - h)))
        else:
            y = rng.uniform(0, height - h)
        box = (int(x), int(y), int(x + w), int(y + h))
        if all(overlap(box, other) <= 1 / 3 for other in taken):
            return box, kind
    return None, None


def save(image, path, quality=90, **options):
    if path.endswith(".png"):
        image.save(path, optimize=False)
    else:
        image.save(path, quality=quality, **options)


def tone(image, kind):
    if kind == "gray":
        return image.convert("L")
    if kind == "contrast":
        return ImageEnhance.Contrast(image).enhance(1.3)
    if kind == "bright":
        return ImageEnhance.Brightness(image).enhance(1.2)
    if kind == "saturate":
        return ImageEnhance.Color(image).enhance(1.6)
    if kind == "desaturate":
        return ImageEnhance.Color(image).enhance(0.4)
    a = np.asarray(image, dtype=np.float32)
    if kind == "sepia":
        m = np.array([[0.393, 0.769, 0.189], [0.349, 0.686, 0.168], [0.272, 0.534, 0.131]], dtype=np.float32)
        a = a @ m.T
    elif kind == "warm":
        a = a * np.array([1.12, 1.02, 0.85], dtype=np.float32)
    elif kind == "cool":
        a = a * np.array([0.86, 0.98, 1.12], dtype=np.float32)
    return Image.fromarray(np.clip(a + 0.5, 0, 255).astype(np.uint8))


def fit(image, side):
    w, h = image.size
    scale = side / max(w, h)
    if scale >= 1:
        return image
    return image.resize((max(1, round(w * scale)), max(1, round(h * scale))), Image.LANCZOS)


def copy_of(image, kind, index, base):
    """Writes the copy KIND of IMAGE (the original as decoded) next to it."""
    path = f"{base}__{kind}.jpg"
    if os.path.exists(path):
        return
    w, h = image.size
    if kind == "smaller":
        save(image.resize((max(1, w // 2), max(1, h // 2)), Image.LANCZOS), path, 90)
    elif kind == "mailed":
        save(fit(image, 1024), path, 50, subsampling=2)
    elif kind == "web":
        save(fit(image, 800), path, 72, progressive=True)
    elif kind == "turned":
        save(image.transpose(Image.ROTATE_90 if index % 2 else Image.ROTATE_270), path, 90)
    elif kind == "crop5":
        save(image.crop((0, 0, w - w // 20, h - h // 20)), path, 90)
    else:
        save(tone(image, kind), path, 90)


def thumbnail(path):
    image = Image.open(path)
    image.draft("L", (64, 64))
    return np.asarray(image.convert("L").resize((16, 16), Image.BILINEAR), dtype=np.float32)


def pick(args):
    """pick [--against FILE...] -- FILE...: prints the files of at least 1200 pixels across that
    are not the same picture as an earlier one or as one of the --against files (a package can
    ship one picture twice, under other names or sizes)."""
    split = args.index("--")
    against = [thumbnail(f) for f in args[:split] if f != "--against"]
    kept = []
    for f in args[split + 1:]:
        try:
            with Image.open(f) as image:
                if max(image.size) < 1200:
                    continue
            t = thumbnail(f)
        except OSError:
            continue
        if any(np.sqrt(np.mean((t - o) ** 2)) < 8 for o in against + [k for _, k in kept]):
            continue
        kept.append((f, t))
        print(f)


def main():
    if sys.argv[1] == "pick":
        return pick(sys.argv[2:])
    out, seed, windows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    sources = sys.argv[4:]
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(seed)
    kinds = [k for k, _ in KINDS]
    weights = np.array([w for _, w in KINDS], dtype=float)
    weights /= weights.sum()
    per_source = [windows // len(sources) + (1 if i < windows % len(sources) else 0) for i in range(len(sources))]
    made = 0
    for s, (src, count) in enumerate(zip(sources, per_source)):
        # Every draw is made even when the files exist, so that a part is the same however
        # often it was interrupted.
        source = Image.open(src)
        source.draft("RGB", source.size)
        source = source.convert("RGB")
        width, height = source.size
        taken = []
        for k in range(count):
            box, kind = pick_window(rng, width, height, taken)
            if box is None:
                continue
            taken.append(box)
            side = SIDES[rng.integers(len(SIDES))]
            bw, bh = box[2] - box[0], box[3] - box[1]
            side = min(side, 4 * max(bw, bh))
            scale = side / max(bw, bh)
            size = (max(16, round(bw * scale)), max(16, round(bh * scale)))
            blur = rng.uniform(2.5, 10) if kind == "blur" else 0
            png = rng.random() < 0.1
            quality = int(rng.choice([85, 90, 95]))
            copies = rng.random() < 0.6
            chosen = list(rng.choice(kinds, size=int(rng.integers(2, 5)), replace=False, p=weights)) if copies else []
            base = os.path.join(out, f"s{s:03d}w{k:04d}")
            original = base + ("__original.png" if png else "__original.jpg")
            if not os.path.exists(original):
                window = source.crop(box).resize(size, Image.LANCZOS)
                if blur:
                    window = window.filter(ImageFilter.GaussianBlur(blur))
                save(window, original, quality)
            made += 1
            if chosen:
                image = None
                for kind_name in chosen:
                    if not os.path.exists(f"{base}__{kind_name}.jpg"):
                        image = image or Image.open(original).convert("RGB")
                        copy_of(image, kind_name, k, base)
        print(f"make-library: {os.path.basename(src)}: {len(taken)} windows", file=sys.stderr)
    print(f"make-library: {made} windows, {len(os.listdir(out))} files in {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
