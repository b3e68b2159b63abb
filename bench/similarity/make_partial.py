"""Builds a partial-copies part of the similarity harness from the photographs of an edits part.

    make_partial.py EDITS_DIR OUT_DIR SEED OTHER_PHOTO...

For every photograph family of EDITS_DIR (qNN, fNN, nNN: its __original file), the copies people make
when they share a photograph, each keeping only a part of it or showing it inside a larger
picture: centred crops of 75, 80 and 90 % (zoomed in), a crop of 8 to 15 % off one side, a
shape, a text or a logo laid over a corner (5 to 12 % of the picture), a vignette of one of
three strengths, the photograph at 60 to 80 % inside a screenshot-like window, and inside a
square pad (plain, and blurred from the photograph itself). Negatives, each a family of its own
(named tx-...): pages of different texts set in one layout, slides of one template with other
titles and figures, different photographs inside the same window, under the same overlay and in
the same pad — photographs from OTHER_PHOTO files, none of them a picture of EDITS_DIR's parts.
Files are named FAMILY__KIND.jpg, as similarity_bench reads them.
"""
import os
import random
import re
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"

WORDS = ("the of and a to in is you that it he was for on are as with his they I at be this have from or one had by "
         "word but not what all were we when your can said there use an each which she do how their if will up other "
         "about out many then them these so some her would make like him into time has look two more write go see "
         "number no way could people my than first water been call who oil its now find long down day did get come "
         "made may part over new sound take only little work know place year live me back give most very after thing "
         "our just name good sentence man think say great where help through much before line right too mean old any "
         "same tell boy follow came want show also around form three small set put end does another well large must "
         "big even such because turn here why ask went men read need land different home us move try kind hand picture").split()


def font(size, serif=False):
    return ImageFont.truetype(SERIF if serif else FONT, size)


def save(image, path, quality=90):
    image.convert("RGB").save(path, "JPEG", quality=quality)


def centred_crop(im, share):
    w, h = im.size
    cw, ch = int(w * share), int(h * share)
    return im.crop(((w - cw) // 2, (h - ch) // 2, (w - cw) // 2 + cw, (h - ch) // 2 + ch))


def side_crop(im, rng):
    w, h = im.size
    cut = rng.uniform(0.08, 0.15)
    side = rng.choice("tblr")
    box = {"t": (0, int(h * cut), w, h), "b": (0, 0, w, h - int(h * cut)),
           "l": (int(w * cut), 0, w, h), "r": (0, 0, w - int(w * cut), h)}[side]
    return im.crop(box)


def overlay(im, rng, kind=None, corner=None, colour=None):
    out = im.convert("RGB").copy()
    w, h = out.size
    share = rng.uniform(0.05, 0.12)
    side = int((w * h * share) ** 0.5)
    corner = corner if corner is not None else rng.randrange(4)
    x = 0 if corner in (0, 2) else w - side
    y = 0 if corner in (0, 1) else h - side
    draw = ImageDraw.Draw(out)
    kind = kind or rng.choice(["shape", "text", "logo"])
    colour = colour or (rng.randrange(256), rng.randrange(256), rng.randrange(256))
    if kind == "shape":
        draw.ellipse((x, y, x + side, y + side), fill=colour, outline=(255, 255, 255), width=max(2, side // 20))
    elif kind == "text":
        draw.rectangle((x, y, x + side, y + side // 2), fill=(0, 0, 0))
        draw.text((x + side // 10, y + side // 10), "@shared", font=font(max(10, side // 6)), fill=(255, 255, 255))
    else:
        draw.rounded_rectangle((x, y, x + side, y + side), radius=side // 5, fill=colour)
        draw.text((x + side // 5, y + side // 4), "Lg", font=font(max(10, side // 2)), fill=(255, 255, 255))
    return out


def vignette(im, strength):
    w, h = im.size
    mask = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(mask)
    draw.ellipse((-w * 0.15, -h * 0.15, w * 1.15, h * 1.15), fill=255)
    mask = mask.filter(ImageFilter.GaussianBlur(min(w, h) * 0.15))
    dark = Image.new("RGB", (w, h), (0, 0, 0))
    faded = Image.composite(im.convert("RGB"), dark, mask)
    return Image.blend(im.convert("RGB"), faded, strength)


def window(im, share, title="Photos - shared album"):
    """The photograph at `share` of a window's width, in an application's frame."""
    W, H = 1280, 800
    out = Image.new("RGB", (W, H), (236, 236, 240))
    draw = ImageDraw.Draw(out)
    draw.rectangle((0, 0, W, 40), fill=(48, 52, 64))
    draw.text((16, 10), title, font=font(18), fill=(240, 240, 240))
    draw.rectangle((0, 40, 180, H), fill=(222, 224, 230))
    for k in range(8):
        draw.text((16, 70 + 36 * k), ["Library", "Albums", "People", "Places", "Shared", "Trash", "Import", "Help"][k],
                  font=font(16), fill=(40, 40, 40))
    pw = int((W - 180) * share)
    ph = int(pw * im.size[1] / im.size[0])
    if ph > H - 80:
        ph = H - 80
        pw = int(ph * im.size[0] / im.size[1])
    x = 180 + ((W - 180) - pw) // 2
    y = 40 + ((H - 40) - ph) // 2
    out.paste(im.convert("RGB").resize((pw, ph), Image.LANCZOS), (x, y))
    draw.rectangle((W - 120, H - 36, W - 20, H - 10), fill=(60, 120, 220))
    draw.text((W - 104, H - 34), "Share", font=font(16), fill=(255, 255, 255))
    return out


def pad(im, share, blurred, ground=(24, 24, 24)):
    w, h = im.size
    side = max(w, h)
    if blurred:
        out = im.convert("RGB").resize((side, side), Image.LANCZOS).filter(ImageFilter.GaussianBlur(side / 25))
    else:
        out = Image.new("RGB", (side, side), ground)
    pw, ph = int(w * side / max(w, h) * share), int(h * side / max(w, h) * share)
    out.paste(im.convert("RGB").resize((pw, ph), Image.LANCZOS), ((side - pw) // 2, (side - ph) // 2))
    return out


def page(rng, layout_seed):
    """A page of text in one layout (its margins, its heading and paragraph breaks) with its own words."""
    lay = random.Random(layout_seed)
    out = Image.new("RGB", (850, 1100), (255, 255, 255))
    draw = ImageDraw.Draw(out)
    draw.text((80, 60), "Quarterly report", font=font(30, True), fill=(20, 20, 20))
    draw.line((80, 110, 770, 110), fill=(40, 40, 40), width=2)
    y = 140
    body = font(17, True)
    while y < 1000:
        lines = lay.randint(3, 7)
        for _ in range(lines):
            words = []
            while sum(len(t) + 1 for t in words) < 70:
                words.append(rng.choice(WORDS))
            draw.text((80, y), " ".join(words), font=body, fill=(30, 30, 30))
            y += 26
        y += 20
    draw.text((410, 1050), "2", font=font(14), fill=(60, 60, 60))
    return out


def slide(rng, figure):
    out = Image.new("RGB", (1280, 720), (250, 250, 252))
    draw = ImageDraw.Draw(out)
    draw.rectangle((0, 0, 1280, 110), fill=(18, 52, 110))
    draw.text((60, 30), " ".join(rng.choice(WORDS).capitalize() for _ in range(4)), font=font(44), fill=(255, 255, 255))
    draw.rectangle((1140, 620, 1240, 700), fill=(230, 140, 20))
    draw.text((60, 680), "Company confidential", font=font(16), fill=(120, 120, 120))
    for k in range(4):
        draw.text((60, 170 + 60 * k), "• " + " ".join(rng.choice(WORDS) for _ in range(5)), font=font(26), fill=(30, 30, 30))
    fig = figure.convert("RGB").resize((560, 400), Image.LANCZOS)
    out.paste(fig, (660, 170))
    return out


def main():
    edits, out_dir, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(seed)
    # Photograph families are a letter and two digits (q01, f01, n01); flat graphics (g2000) and
    # low-structure pictures (lw-...) are not photographs.
    originals = sorted(f for f in os.listdir(edits) if re.match(r"^[a-z][0-9][0-9]__original\.", f))
    photos = []
    for name in originals:
        family = name.split("__")[0]
        im = Image.open(os.path.join(edits, name))
        im.load()
        im = im.convert("RGB")
        photos.append((family, im))
        base = os.path.join(out_dir, family + "__")
        if os.path.exists(base + "padblur.jpg"):
            continue
        save(im, base + "original.jpg", 92)
        for share in (75, 80, 90):
            save(centred_crop(im, share / 100), base + f"crop{share}c.jpg")
        save(side_crop(im, rng), base + "side12.jpg")
        save(overlay(im, rng), base + "overlay.jpg")
        save(vignette(im, rng.choice([0.4, 0.6, 0.8])), base + "vignette.jpg")
        save(window(im, rng.uniform(0.6, 0.8)), base + "screenshot.jpg")
        save(pad(im, rng.uniform(0.6, 0.8), False), base + "padplain.jpg")
        save(pad(im, rng.uniform(0.6, 0.8), True), base + "padblur.jpg")
    # Negatives, each alone in its family, from photographs of no part.
    others = []
    for path in sys.argv[4:]:
        im = Image.open(path)
        im.draft("RGB", (1600, 1600))
        im = im.convert("RGB")
        im.thumbnail((1024, 1024), Image.LANCZOS)
        others.append(im)
    # Each photograph serves one negative only, or two negatives would share it: the slides'
    # figures first, then the window, the overlay and the pad in turn.
    n = 0
    for k in range(8):
        n += 1
        save(page(random.Random(seed * 100 + k), seed), os.path.join(out_dir, f"tx-page-{seed}-{n}__original.jpg"))
    slides = min(8, len(others) // 2)
    for k in range(slides):
        n += 1
        save(slide(random.Random(seed * 200 + k), others[k]), os.path.join(out_dir, f"tx-slide-{seed}-{n}__original.jpg"))
    for k, im in enumerate(others[slides:]):
        n += 1
        kind = ("frame", "overlay", "pad")[k % 3]
        if kind == "frame":
            negative = window(im, 0.7)
        elif kind == "overlay":
            negative = overlay(im, random.Random(seed), kind="logo", corner=1, colour=(200, 30, 60))
        else:
            negative = pad(im, 0.7, False)
        save(negative, os.path.join(out_dir, f"tx-{kind}-{seed}-{n}__original.jpg"))

if __name__ == "__main__":
    main()
