#!/usr/bin/python3
"""Draws the skin of Zestaro: the page images, the logo, the file browser's
tree images. Run it from anywhere; it writes into images/ beside itself.

    /usr/bin/python3 tuner/skin/make_skin.py

Needs Debian's python3-pil; the logo uses URW Gothic (fonts-urw-base35) and
falls back to DejaVu Sans (fonts-dejavu-core).

Every page image is stored at double density: one design pixel of the
240 x 320 layout is 2 x 2 pixels in the file. Shapes are drawn on a canvas
SS times larger still and box-filtered down, which gives clean anti-aliased
edges. Lines and gaps keep an even width in file pixels so that a plain
pixel-dropping halving on 240 x 320 screens still shows them.
"""

import io
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "images")

SS = 4  # supersampling of the drawing canvas
JPEG_QUALITY = 90

# The program fills every page with this colour and draws black text on the
# rows and buttons, so surfaces under text stay light.
PAGE_BG = (201, 199, 199)
# Pixels of this colour are left out where the program draws an image with
# its transparent key.
KEY = (255, 0, 255)

WHITE = (255, 255, 255)
ROW_TOP = (249, 251, 252)
ROW_BOTTOM = (226, 232, 237)
ROW_RULE = (168, 178, 189)
TEAL = (24, 150, 160)
TEAL_DEEP = (10, 104, 114)
TEAL_DARK = (6, 78, 86)
TEAL_PALE = (196, 232, 234)
TEAL_SOFT = (150, 208, 212)
SLATE = (48, 62, 78)
SLATE_MID = (98, 114, 130)
STEEL = (150, 161, 172)
STEEL_LIGHT = (188, 197, 206)
LED_GREEN = (46, 196, 88)
LED_GREEN_DARK = (18, 120, 52)


# ---------------------------------------------------------------- drawing --


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


class Canvas:
    """An RGBA drawing surface of w x h file pixels, SS times finer inside.
    Coordinates are file pixels (floats allowed); boxes are (x0, y0, x1, y1)
    with x1, y1 exclusive."""

    def __init__(self, w, h, base=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), base)

    @staticmethod
    def _box(box):
        x0, y0, x1, y1 = box
        return (round(x0 * SS), round(y0 * SS), round(x1 * SS) - 1, round(y1 * SS) - 1)

    def shape_mask(self, kind, box, radius=0, points=None, width=0):
        mask = Image.new("L", self.img.size, 0)
        d = ImageDraw.Draw(mask)
        if kind == "rect":
            d.rounded_rectangle(self._box(box), radius=round(radius * SS), fill=255)
        elif kind == "ellipse":
            d.ellipse(self._box(box), fill=255)
        elif kind == "polygon":
            d.polygon([(x * SS, y * SS) for x, y in points], fill=255)
        elif kind == "line":
            d.line([(x * SS, y * SS) for x, y in points], fill=255, width=round(width * SS), joint="curve")
        return mask

    def paint(self, mask, fill, alpha=1.0):
        """fill: a colour, or ('v', top, bottom, y0, y1) for a vertical
        gradient, or ('r', inner, outer, cx, cy, radius) for a radial one."""
        if isinstance(fill, tuple) and fill and isinstance(fill[0], str):
            layer = self._gradient(fill)
        else:
            layer = Image.new("RGBA", self.img.size, tuple(fill) + (255,))
        if alpha < 1.0:
            mask = mask.point(lambda v: round(v * alpha))
        self.img.paste(layer, (0, 0), mask)

    def _gradient(self, how):
        W, H = self.img.size
        if how[0] == "v":
            _, top, bottom, y0, y1 = how
            column = Image.new("RGBA", (1, H))
            for y in range(H):
                t = min(1.0, max(0.0, (y / SS - y0) / max(1e-6, (y1 - y0))))
                column.putpixel((0, y), mix(top, bottom, t) + (255,))
            return column.resize((W, H), Image.NEAREST)
        _, inner, outer, cx, cy, r = how
        layer = Image.new("RGBA", (W, H))
        px = layer.load()
        for y in range(H):
            for x in range(W):
                dist = (((x / SS - cx) ** 2 + (y / SS - cy) ** 2) ** 0.5) / r
                px[x, y] = mix(inner, outer, min(1.0, dist)) + (255,)
        return layer

    def rect(self, box, fill, radius=0, alpha=1.0):
        self.paint(self.shape_mask("rect", box, radius), fill, alpha)

    def ellipse(self, box, fill, alpha=1.0):
        self.paint(self.shape_mask("ellipse", box), fill, alpha)

    def polygon(self, points, fill, alpha=1.0):
        self.paint(self.shape_mask("polygon", None, points=points), fill, alpha)

    def line(self, points, fill, width, alpha=1.0):
        self.paint(self.shape_mask("line", None, points=points, width=width), fill, alpha)

    def bordered_rect(self, box, radius, border, border_fill, fill):
        """A rounded rectangle with a border of the given width."""
        self.rect(box, border_fill, radius)
        x0, y0, x1, y1 = box
        inner = (x0 + border, y0 + border, x1 - border, y1 - border)
        self.rect(inner, fill, max(0, radius - border))

    def text(self, xy, text, font, fill, anchor="la"):
        layer = Image.new("L", self.img.size, 0)
        ImageDraw.Draw(layer).text((xy[0] * SS, xy[1] * SS), text, font=font, fill=255, anchor=anchor)
        self.paint(layer, fill)

    def result(self):
        """The canvas reduced to file size, RGBA."""
        return self.img.resize((self.w, self.h), Image.BOX)


def flatten(rgba, background):
    """Opaque RGB: the image laid over a plain colour."""
    base = Image.new("RGBA", rgba.size, tuple(background) + (255,))
    base.alpha_composite(rgba)
    return base.convert("RGB")


def flatten_keyed(rgba, matte):
    """Opaque RGB for images drawn with the transparent key: pixels less than
    half covered become the key colour, the others are laid over the colour
    they will most often stand on, so no pink fringe can show."""
    rgb = flatten(rgba, matte)
    alpha = rgba.getchannel("A").point(lambda v: 255 if v >= 128 else 0)
    keyed = Image.new("RGB", rgba.size, KEY)
    keyed.paste(rgb, (0, 0), alpha)
    return keyed


def font(candidates, size):
    for path in candidates:
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    sys.exit("no usable font among: " + ", ".join(candidates))


GOTHIC_DEMI = [
    "/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
]
GOTHIC_BOOK = [
    "/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
]


# ------------------------------------------------------------- row pieces --
# The list row, the database strip and the switch tile are drawn opaque next
# to each other, so they share one vertical profile: a white top line, a soft
# gradient and a rule of 2 pixels at the bottom.

ROW_H = 80  # 40 design pixels, the row pitch


def row_background(w):
    c = Canvas(w, ROW_H, WHITE + (255,))
    c.rect((0, 2, w, ROW_H - 2), ("v", ROW_TOP, ROW_BOTTOM, 2, ROW_H - 2))
    c.rect((0, ROW_H - 2, w, ROW_H), ROW_RULE)
    return c


def row_colour(y):
    """The row's colour at file row y, used as matte for keyed icons."""
    return mix(ROW_TOP, ROW_BOTTOM, (y - 2) / (ROW_H - 4))


def make_item():
    return flatten(row_background(480).result(), WHITE)


def cylinder(c, cx, top, width, height, body, edge, cap):
    """A small database drum."""
    ry = width * 0.22
    x0, x1 = cx - width / 2, cx + width / 2
    c.rect((x0, top + ry, x1, top + height - ry), body)
    c.ellipse((x0, top + height - 2 * ry, x1, top + height), body)
    c.ellipse((x0, top, x1, top + 2 * ry), cap)
    # the seams between the drum's discs: lower halves of its ellipse
    for k in (1, 2):
        y = top + (height - 2 * ry) * k / 3
        arc = [(cx + (width / 2 - 0.5) * math.cos(math.radians(a)), y + ry + ry * math.sin(math.radians(a)))
               for a in range(0, 181, 15)]
        c.line(arc, edge, 2)


def make_db_indicator(on):
    c = row_background(36)
    if on:
        c.bordered_rect((4, 8, 32, 72), 8, 2, TEAL_DARK, ("v", TEAL, TEAL_DEEP, 8, 72))
        cylinder(c, 18, 24, 16, 30, WHITE, TEAL_DEEP, (220, 244, 246))
    else:
        c.bordered_rect((4, 8, 32, 72), 8, 2, STEEL_LIGHT, ("v", ROW_TOP, (236, 240, 244), 8, 72))
        cylinder(c, 18, 24, 16, 30, STEEL_LIGHT, (236, 240, 244), (214, 221, 228))
    return flatten(c.result(), WHITE)


def make_switch(on):
    c = row_background(80)
    track = (10, 24, 70, 56)  # 30 x 16 design pixels
    if on:
        c.bordered_rect(track, 16, 2, TEAL_DARK, ("v", TEAL, TEAL_DEEP, 24, 56))
        knob_x = 54
    else:
        c.bordered_rect(track, 16, 2, STEEL, ("v", STEEL_LIGHT, (212, 219, 226), 24, 56))
        knob_x = 26
    c.ellipse((knob_x - 12, 30, knob_x + 12, 54), (0, 0, 0), alpha=0.18)  # shadow
    c.ellipse((knob_x - 12, 28, knob_x + 12, 52), ("v", WHITE, (226, 231, 236), 28, 52))
    if on:
        c.line([(24, 40), (30, 46), (40, 34)], WHITE, 3)
    return flatten(c.result(), WHITE)


# ------------------------------------------------------------ small icons --


def make_cpu_icon():
    c = Canvas(24, 24)
    # a chip: body with pins on all sides
    for i in range(3):
        p = 6 + i * 5
        c.rect((p, 1, p + 2, 5), SLATE_MID)
        c.rect((p, 19, p + 2, 23), SLATE_MID)
        c.rect((1, p, 5, p + 2), SLATE_MID)
        c.rect((19, p, 23, p + 2), SLATE_MID)
    c.bordered_rect((4, 4, 20, 20), 3, 2, SLATE, ("v", (78, 94, 112), SLATE, 4, 20))
    c.rect((8, 8, 16, 16), ("v", TEAL_SOFT, TEAL, 8, 16), radius=1)
    return flatten_keyed(c.result(), row_colour(6))


def make_led(on):
    c = Canvas(28, 28)
    if on:
        c.ellipse((1, 1, 27, 27), LED_GREEN_DARK)
        c.ellipse((3, 3, 25, 25), ("r", (150, 240, 160), LED_GREEN, 11, 10, 14))
        c.ellipse((8, 5, 18, 12), WHITE, alpha=0.55)
    else:
        c.ellipse((1, 1, 27, 27), STEEL)
        c.ellipse((3, 3, 25, 25), ("v", (214, 220, 226), (238, 241, 244), 3, 25))
        c.ellipse((9, 9, 19, 19), STEEL_LIGHT)
    return flatten_keyed(c.result(), row_colour(6))


def make_small_button(pressed):
    c = Canvas(32, 32)
    if pressed:
        c.ellipse((1, 1, 31, 31), TEAL_DARK)
        c.ellipse((3, 3, 29, 29), ("v", TEAL_SOFT, TEAL_PALE, 3, 29))
    else:
        c.ellipse((1, 3, 31, 32), (0, 0, 0), alpha=0.15)  # drop shadow
        c.ellipse((1, 1, 31, 31), TEAL_DEEP)
        c.ellipse((3, 3, 29, 29), ("v", WHITE, (222, 229, 235), 3, 29))
    return flatten_keyed(c.result(), row_colour(60))


# ------------------------------------------------------------ the slider --


def make_slider_track():
    # Opaque and square: it lies on a row on the task page and on the page
    # background on the display page.
    c = Canvas(300, 12, SLATE_MID + (255,))
    c.rect((0, 2, 300, 10), ("v", (120, 134, 148), (176, 186, 196), 2, 10))
    c.rect((0, 2, 300, 4), (104, 118, 132))
    return flatten(c.result(), SLATE_MID)


def make_slider_knob():
    c = Canvas(16, 32, TEAL_DARK + (255,))
    c.rect((2, 2, 14, 30), ("v", (52, 186, 194), TEAL_DEEP, 2, 30))
    c.rect((2, 2, 14, 4), (150, 226, 230))
    c.rect((4, 14, 12, 18), WHITE)  # grip line
    return flatten(c.result(), TEAL_DARK)


# ---------------------------------------------------------------- buttons --


def make_button(pressed):
    # Drawn keyed on the task page and plain on the memory page, over the
    # page background both times, so the corners are that colour and no key
    # is needed. 74 x 32 design pixels: three fit side by side on a 240
    # pixel wide screen with gaps of 4.
    W, H = 148, 64
    c = Canvas(W, H, PAGE_BG + (255,))
    if pressed:
        c.bordered_rect((2, 4, W - 2, H - 2), 12, 2, TEAL_DEEP, ("v", TEAL_SOFT, TEAL_PALE, 4, H - 2))
        c.rect((6, 6, W - 6, 10), TEAL, radius=2, alpha=0.35)  # inner shadow
    else:
        c.rect((2, 5, W - 2, H - 1), (0, 0, 0), radius=12, alpha=0.18)  # drop shadow
        c.bordered_rect((2, 2, W - 2, H - 4), 12, 2, (112, 126, 140), ("v", WHITE, (220, 227, 233), 2, H - 4))
        c.rect((16, H - 12, W - 16, H - 8), TEAL, radius=2)  # accent under the label
    return flatten(c.result(), PAGE_BG)


# ------------------------------------------------------------ scroll group --
# The track and the two buttons share one width; the buttons are drawn
# opaque over the track, so their margins repeat the track's cross-section.

SCROLL_W = 36  # 18 design pixels
GROOVE = (13, 23)


def track_cross_section(c, y0, y1, rounded):
    c.rect((GROOVE[0], y0, GROOVE[1], y1), (150, 160, 171), radius=5 if rounded else 0)
    c.rect((GROOVE[0] + 2, y0 + 2, GROOVE[1] - 2, y1 - 2), (172, 181, 190), radius=3 if rounded else 0)


def make_scroll_track():
    c = Canvas(SCROLL_W, 400, PAGE_BG + (255,))
    track_cross_section(c, 2, 398, True)
    return flatten(c.result(), PAGE_BG)


def make_scroll_button(up, pressed):
    # 18 x 36 design pixels: each button is centred in one half of the
    # track, so two of them still fit a track of only two rows.
    H = 72
    c = Canvas(SCROLL_W, H, PAGE_BG + (255,))
    track_cross_section(c, -10, H + 10, False)
    if pressed:
        c.bordered_rect((2, 4, 34, H - 2), 10, 2, TEAL_DARK, ("v", TEAL_DEEP, (14, 120, 130), 4, H - 2))
        shift = 2
    else:
        c.rect((2, 5, 34, H), (0, 0, 0), radius=10, alpha=0.2)  # drop shadow
        c.bordered_rect((2, 2, 34, H - 4), 10, 2, TEAL_DARK, ("v", (54, 184, 192), TEAL_DEEP, 2, H - 4))
        c.rect((6, 5, 30, 8), WHITE, radius=1, alpha=0.35)  # gloss
        shift = 0
    cx, cy = 18, H / 2 - 1 + shift
    if up:
        arrow = [(cx - 9, cy + 5), (cx, cy - 6), (cx + 9, cy + 5)]
    else:
        arrow = [(cx - 9, cy - 5), (cx, cy + 6), (cx + 9, cy - 5)]
    c.line(arrow, WHITE, 4)
    return flatten(c.result(), PAGE_BG)


# ------------------------------------------------------------------- logo --


def make_logo():
    # 180 x 34 design pixels: the main menu keeps at least 41 design pixels
    # below its rows, of which the logo stands 6 above the bottom.
    W, H = 360, 68
    c = Canvas(W, H, PAGE_BG + (255,))
    word_font = font(GOTHIC_DEMI, 56 * SS)
    word = "Zestaro"
    word_w = word_font.getlength(word) / SS
    badge = 60
    gap = 14
    x0 = round((W - (badge + gap + word_w)) / 2)
    # the badge: a rounded teal square with a gauge
    bx, by = x0, 2
    c.rect((bx, by + 3, bx + badge, by + badge + 3), (0, 0, 0), radius=14, alpha=0.18)
    c.bordered_rect((bx, by, bx + badge, by + badge), 14, 2, TEAL_DARK, ("v", (52, 186, 194), TEAL_DEEP, by, by + badge))
    c.rect((bx + 6, by + 4, bx + badge - 6, by + 8), WHITE, radius=2, alpha=0.3)  # gloss
    cx, cy, r = bx + badge / 2, by + badge * 0.62, badge * 0.32
    arc = [(cx + r * math.cos(math.radians(a)), cy - r * math.sin(math.radians(a))) for a in range(200, -21, -10)]
    c.line(arc, WHITE, 5)
    needle = math.radians(55)
    c.line([(cx, cy), (cx + r * 0.9 * math.cos(needle), cy - r * 0.9 * math.sin(needle))], WHITE, 4)
    c.ellipse((cx - 5, cy - 5, cx + 5, cy + 5), WHITE)
    # the wordmark, its baseline level with the gauge's hub
    tx = bx + badge + gap
    c.text((tx, 50), word, word_font, SLATE, anchor="ls")
    return flatten(c.result(), PAGE_BG)


# ------------------------------------------------------- file browser tree --
# One strip of three cells (open folder, closed folder, file) for the tree's
# image list, whose transparent colour is pure green. JPEG cannot keep pure
# green: its colour conversion alone turns it into (0, 255, 1). So the
# transparent area is written in YCbCr, well outside the RGB cube beyond the
# green corner, where the decoder clamps it back to exactly (0, 255, 0) with
# a margin of some 25 levels per channel for the rounding noise of the
# compression (enough for libjpeg's fast integer transform as well).

TREE_KEY_YCBCR = (145, 0, 0)


def tree_icons(cell):
    s = cell / 22.0  # drawn on a 22-unit grid
    c = Canvas(cell * 3, cell)
    folder_back = ("v", (58, 178, 188), TEAL_DEEP, 4 * s, 19 * s)
    folder_front = ("v", (120, 214, 220), (40, 160, 170), 8 * s, 19 * s)

    def back(x):
        c.rect((x + 2 * s, 4 * s, x + 10 * s, 8 * s), TEAL_DEEP, radius=1.5 * s)  # tab
        c.rect((x + 2 * s, 6 * s, x + 20 * s, 19 * s), folder_back, radius=1.5 * s)

    # 0: open folder, the front flap tilted away
    back(0)
    c.rect((4 * s, 8 * s, 18 * s, 14 * s), WHITE)  # a sheet inside
    c.polygon([(1 * s, 10 * s), (17 * s, 10 * s), (21 * s, 19 * s), (3 * s, 19 * s)], folder_front)
    # 1: closed folder
    back(cell)
    c.rect((cell + 2 * s, 9 * s, cell + 20 * s, 19 * s), folder_front, radius=1.5 * s)
    # 2: file, a sheet with a folded corner
    x = 2 * cell
    sheet = [(x + 5 * s, 2 * s), (x + 13 * s, 2 * s), (x + 18 * s, 7 * s), (x + 18 * s, 20 * s), (x + 5 * s, 20 * s)]
    c.polygon(sheet, SLATE_MID)
    inner = [(x + 6 * s, 3 * s), (x + 12.5 * s, 3 * s), (x + 17 * s, 7.5 * s), (x + 17 * s, 19 * s), (x + 6 * s, 19 * s)]
    c.polygon(inner, WHITE)
    c.polygon([(x + 12.5 * s, 3 * s), (x + 17 * s, 7.5 * s), (x + 12.5 * s, 7.5 * s)], TEAL_SOFT)
    for k in range(3):
        y = (10 + 3 * k) * s
        c.rect((x + 8 * s, y, x + 15 * s, y + max(1, s)), TEAL)
    return c.result()


def tree_strip_jpeg(cell):
    rgba = tree_icons(cell)
    # Edge pixels are laid over white, the tree's background.
    rgb = flatten(rgba, WHITE)
    ycc = rgb.convert("YCbCr")
    solid = rgba.getchannel("A").point(lambda v: 255 if v >= 128 else 0)
    key = Image.new("YCbCr", rgba.size, TREE_KEY_YCBCR)
    key.paste(ycc, (0, 0), solid)
    out = io.BytesIO()
    key.save(out, "JPEG", quality=100, subsampling=0)
    data = out.getvalue()
    # The promise above, checked on the decoded file.
    decoded = Image.open(io.BytesIO(data)).convert("RGB")
    for (a, p) in zip(solid.getdata(), decoded.getdata()):
        if (a == 0) != (p == (0, 255, 0)):
            sys.exit("tree image %d: the green key did not survive JPEG" % cell)
    return data


# ------------------------------------------------------------------ output --


def save_jpeg(img, name, quality=JPEG_QUALITY):
    img.save(os.path.join(OUT, name), "JPEG", quality=quality, subsampling=0, optimize=True)


def save_png(img, name):
    img.save(os.path.join(OUT, name), "PNG", optimize=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    save_jpeg(make_item(), "item.jpg")
    save_png(make_scroll_track(), "scrollbar.png")
    # The scroll buttons' margins meet the track's exact page colour, so they
    # are kept a little closer to it.
    save_jpeg(make_scroll_button(True, False), "scrollup.jpg", 95)
    save_jpeg(make_scroll_button(True, True), "scrollup_push.jpg", 95)
    save_jpeg(make_scroll_button(False, False), "scrolldown.jpg", 95)
    save_jpeg(make_scroll_button(False, True), "scrolldown_push.jpg", 95)
    save_png(make_button(False), "button.png")
    save_png(make_button(True), "button_push.png")
    save_png(make_cpu_icon(), "cpuusage.png")
    save_png(make_led(True), "ind_on.png")
    save_png(make_led(False), "ind_off.png")
    save_jpeg(make_slider_track(), "sliderbar.jpg")
    save_jpeg(make_slider_knob(), "slider.jpg")
    save_jpeg(make_db_indicator(True), "ind_db_on.jpg")
    save_jpeg(make_db_indicator(False), "ind_db_off.jpg")
    save_png(make_small_button(False), "buttonsmall.png")
    save_png(make_small_button(True), "buttonsmall_push.png")
    save_jpeg(make_switch(True), "item_on.jpg")
    save_jpeg(make_switch(False), "item_off.jpg")
    save_png(make_logo(), "logo.png")
    for factor in (1, 2):
        with open(os.path.join(OUT, "tvf_f%d.jpg" % factor), "wb") as f:
            f.write(tree_strip_jpeg(22 * factor))


if __name__ == "__main__":
    main()
