#!/usr/bin/python3
"""Draws the images that Benchmark ships in its "Images" folder:

- item-dual.png: the face of its push buttons, two faces side by side (the
  normal face left, the pressed face right), at double density;
- benchmark.jpg: the test picture that the decode, BitBlt and StretchBlt
  tests load.

Run it from anywhere; it writes beside itself:

    /usr/bin/python3 benchmark/images/make_images.py

Needs Debian's python3-pil. The logo comes from the skin of Zestaro
(tuner/skin/make_skin.py), installed into the same folder.
"""

import math
import os
import random

from PIL import Image, ImageDraw, ImageFilter

HERE = os.path.dirname(os.path.abspath(__file__))


def vertical_gradient(w, h, top, bottom):
    img = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        t = y / max(h - 1, 1)
        d.line([(0, y), (w, y)], fill=tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
    return img


def button_face(w, h, pressed):
    top, bottom = ((236, 240, 244), (196, 205, 216)) if not pressed else ((170, 182, 198), (214, 222, 232))
    face = vertical_gradient(w, h, top, bottom)
    mask = Image.new("L", (w * 4, h * 4), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, w * 4 - 1, h * 4 - 1], radius=40, fill=255)
    mask = mask.resize((w, h), Image.LANCZOS)
    out = Image.new("RGB", (w, h), (201, 199, 199))
    out.paste(face, (0, 0), mask)
    d = ImageDraw.Draw(out)
    d.rounded_rectangle([1, 1, w - 2, h - 2], radius=10, outline=(110, 122, 138), width=2)
    return out


def make_item_dual():
    w, h = 226, 80  # one face: 113 x 40 design pixels at double density
    img = Image.new("RGB", (w * 2, h))
    img.paste(button_face(w, h, False), (0, 0))
    img.paste(button_face(w, h, True), (w, 0))
    img.save(os.path.join(HERE, "item-dual.png"), optimize=True)


def make_test_picture():
    # A picture with smooth areas and detail, so that decoding it is real
    # work: a sky, hills, a sun and scattered texture. Seeded, so every run
    # of this script makes the same file.
    rng = random.Random(20061)
    w, h = 480, 640
    img = vertical_gradient(w, h, (60, 110, 190), (250, 200, 140))
    d = ImageDraw.Draw(img)
    d.ellipse([300, 80, 420, 200], fill=(255, 236, 150))
    for layer, colour in enumerate([(70, 120, 80), (50, 95, 60), (35, 70, 45)]):
        base = 360 + layer * 90
        points = [(0, h)]
        for x in range(0, w + 1, 8):
            y = base + 40 * math.sin(x / (60 + 25 * layer) + layer) + rng.uniform(-6, 6)
            points.append((x, y))
        points.append((w, h))
        d.polygon(points, fill=colour)
    for _ in range(1800):
        x, y = rng.uniform(0, w), rng.uniform(380, h)
        r = rng.uniform(1, 4)
        shade = rng.randint(20, 110)
        d.ellipse([x - r, y - r, x + r, y + r], fill=(shade, shade + 40, shade // 2))
    img = img.filter(ImageFilter.SMOOTH)
    img.save(os.path.join(HERE, "benchmark.jpg"), quality=90)


if __name__ == "__main__":
    make_item_dual()
    make_test_picture()
