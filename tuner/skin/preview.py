#!/usr/bin/python3
"""Mock-ups of Zestaro's pages built from the skin in images/, for judging
the artwork without the program: the page geometry is worked out the way the
program lays its pages out, the images are scaled by dropping or repeating
pixels as a plain stretching copy does, and keyed images leave out magenta.

    /usr/bin/python3 tuner/skin/preview.py [output folder]

Writes a contact sheet of every image and one picture per screen size with
all seven pages side by side (default folder: /tmp/zestaro-skin-preview).
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
IMAGES = os.path.join(HERE, "images")
PAGE_BG = (201, 199, 199)
KEY = (255, 0, 255)
FILES = [
    "item.jpg", "scrollbar.png", "scrollup.jpg", "scrollup_push.jpg", "scrolldown.jpg",
    "scrolldown_push.jpg", "button.png", "button_push.png", "cpuusage.png", "ind_on.png",
    "ind_off.png", "sliderbar.jpg", "slider.jpg", "ind_db_on.jpg", "ind_db_off.jpg",
    "buttonsmall.png", "buttonsmall_push.png", "item_on.jpg", "item_off.jpg", "logo.png",
]
SKIN = [Image.open(os.path.join(IMAGES, f)).convert("RGB") for f in FILES]
FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

MENU = ["Tasks", "Memory", "Display", "Storage", "Extras", "Benchmark", "Restore defaults"]
STORAGE = [
    ("File system cache", True, True), ("Storage filter cache", True, False),
    ("Limit the browser cache", True, True), ("Delete the browser's cache, history and cookies", False, False),
    ("Keep browser temporary files on the storage card", True, False),
    ("Keep cab files after installing", True, True), ("Changes marked * take effect after a reset", False, False),
]
EXTRAS = [("Shut key", True), ("Power gauge", False), ("Comm power management", True)]
BENCH = ["Run the benchmark", "View the last result", "Compare with devices"]
TASKS = [  # name, priority, running, in database, cpu
    ("shell32.exe", 3, True, False, 1.25), ("Zestaro.exe", 3, True, True, 4.81),
    ("tmail.exe", 5, True, True, 0.00), ("iexplore.exe", 2, True, False, 12.40),
    ("poutlook.exe", 7, False, True, 0.00), ("calc.exe", 0, True, True, 0.31),
    ("ZestaroMonitor.exe", 4, True, False, 0.02), ("filesys.exe", 1, True, False, 0.55),
]


class Screen:
    def __init__(self, w, h):
        self.W, self.H = w, h
        self.fx = 1 if w in (240, 320, 400) else 2
        self.fy = 1 if h in (240, 320, 400) else 2
        self.T = 26 * self.fy
        self.R = 40 * self.fy
        self.font = ImageFont.truetype(FONT_PATH, 12 * self.fy)
        self.big = ImageFont.truetype(FONT_PATH, 24 * self.fy)

    def sx(self, v):
        return v * self.fx

    def sy(self, v):
        return v * self.fy

    def w(self, k):
        return self.sx(SKIN[k].width // 2)

    def h(self, k):
        return self.sy(SKIN[k].height // 2)

    def usable(self):
        return self.H - 2 * self.T


def draw_image(canvas, k, rect, transparent):
    x0, y0, x1, y1 = rect
    if x1 <= x0 or y1 <= y0:
        return
    img = SKIN[k].resize((x1 - x0, y1 - y0), Image.NEAREST)
    if transparent:
        px = img.load()
        m = Image.new("L", img.size, 255)
        mp = m.load()
        for y in range(img.height):
            for x in range(img.width):
                if px[x, y] == KEY:
                    mp[x, y] = 0
        canvas.paste(img, (x0, y0), m)
    else:
        canvas.paste(img, (x0, y0))


def wrap(draw, text, font, width):
    lines, line = [], ""
    for word in text.split():
        trial = (line + " " + word).strip()
        if draw.textlength(trial, font=font) <= width or not line:
            line = trial
        else:
            lines.append(line)
            line = word
    if line:
        lines.append(line)
    return lines


def draw_text(canvas, s, text, rect, fmt, colour=(0, 0, 0), font=None):
    font = font or s.font
    x0, y0, x1, y1 = rect
    layer = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    lh = s.sy(14) if font is s.font else s.sy(28)
    if fmt in ("centred", "left"):
        y = (y0 + y1) / 2
        x = (x0 + x1) / 2 if fmt == "centred" else x0
        d.text((x, y), text, font=font, fill=colour, anchor="mm" if fmt == "centred" else "lm")
    else:
        lines = wrap(d, text, font, x1 - x0)
        y = y0 if fmt == "wrapped" else (y0 + y1) / 2 - len(lines) * lh / 2
        for line in lines:
            x = x0 if fmt == "wrapped" else (x0 + x1) / 2
            d.text((x, y), line, font=font, fill=colour, anchor="la" if fmt == "wrapped" else "ma")
            y += lh
    clip = Image.new("L", canvas.size, 0)
    ImageDraw.Draw(clip).rectangle((x0, y0, x1 - 1, y1 - 1), fill=255)
    alpha = Image.composite(layer.getchannel("A"), Image.new("L", canvas.size, 0), clip)
    layer.putalpha(alpha)
    canvas.paste(layer, (0, 0), layer)


def focus_frame(canvas, rect):
    x0, y0, x1, y1 = rect
    d = ImageDraw.Draw(canvas)
    d.line([(x0, y1 - 1), (x0, y0), (x1 - 1, y0)], fill=(255, 255, 255))
    d.line([(x0, y1 - 1), (x1 - 1, y1 - 1), (x1 - 1, y0)], fill=(64, 64, 64))
    d.line([(x0 + 1, y1 - 2), (x0 + 1, y0 + 1), (x1 - 2, y0 + 1)], fill=(227, 227, 227))
    d.line([(x0 + 1, y1 - 2), (x1 - 2, y1 - 2), (x1 - 2, y0 + 1)], fill=(128, 128, 128))


def scroll_group(s, canvas, rows, pressed_down=False):
    W = s.W
    top, bottom = 0, s.R * rows
    draw_image(canvas, 1, (W - s.w(1), top, W, bottom), True)
    half = (bottom - top) // 2
    uy = top + (half - s.h(2)) // 2
    draw_image(canvas, 2, (W - s.w(2), uy, W, uy + s.h(2)), False)
    dy = bottom - (half - s.h(4)) // 2 - s.h(4)
    draw_image(canvas, 5 if pressed_down else 4, (W - s.w(4), dy, W, dy + s.h(4)), False)


def list_page(s, canvas, items, rows_avail, draw_row, pressed_down=False, transparent_first=True):
    V = min(rows_avail, len(items))
    scrollable = rows_avail < len(items)
    sb = s.w(1) if scrollable else 0
    rects = []
    for i in range(V):
        r = (0, i * s.R, s.W - sb, i * s.R + s.h(0))
        draw_image(canvas, 0, r, transparent_first and i == 0 and not scrollable)
        rects.append(r)
    if scrollable:
        scroll_group(s, canvas, rows_avail, pressed_down)
    for i, r in enumerate(rects):
        draw_row(i, r)
    return rects


def logo(s, canvas):
    lx = (s.W - s.w(19)) // 2
    ly = s.usable() - s.h(19) - s.sy(6)
    draw_image(canvas, 19, (lx, ly, lx + s.w(19), ly + s.h(19)), False)


def page_menu(s, c):
    rows = (s.usable() - s.sy(41)) // s.R
    rects = list_page(s, c, MENU, rows, lambda i, r: draw_text(c, s, MENU[i], r, "centred"))
    logo(s, c)
    focus_frame(c, rects[0])


def task_rows(s, c, i, r):
    x0, y0, x1, _ = r
    rowH = s.h(0)
    half = rowH // 2
    name, prio, running, indb, cpu = TASKS[i]
    k0 = 13 if indb else 14
    p0 = (x0, y0 + (rowH - s.h(k0)) // 2, x0 + s.w(k0), y0 + (rowH - s.h(k0)) // 2 + s.h(k0))
    draw_image(c, k0, p0, False)
    ix, iy = p0[2] + (half - s.sx(16)) // 2, y0 + (half - s.sy(16)) // 2
    ImageDraw.Draw(c).rounded_rectangle((ix, iy, ix + s.sx(16) - 1, iy + s.sy(16) - 1), radius=s.sx(3),
                                        fill=[(70, 110, 200), (200, 90, 40), (60, 160, 90), (150, 70, 170)][i % 4])
    p2x = x1 - (7 * rowH) // 4 + (half - s.w(8)) // 2
    p2 = (p2x, y0 + (half - s.h(8)) // 2, p2x + s.w(8), y0 + (half - s.h(8)) // 2 + s.h(8))
    draw_image(c, 8, p2, True)
    k9 = 9 if running else 10
    p9x = x1 - (half - s.w(9)) // 2 - s.w(9)
    p9 = (p9x, y0 + (half - s.h(9)) // 2, p9x + s.w(9), y0 + (half - s.h(9)) // 2 + s.h(9))
    draw_text(c, s, name, (p0[2] + half, y0, x1 - (3 * rowH) // 4 - rowH, y0 + half), "left")
    draw_text(c, s, "%.2f" % cpu, (p2[2], y0, p9[0], y0 + half), "centred")
    p5x = p0[2] + (half - s.w(15)) // 2
    p5y = y0 + half + (half - s.h(15)) // 2
    p5 = (p5x, p5y, p5x + s.w(15), p5y + s.h(15))
    draw_image(c, 16 if i == 3 else 15, p5, True)
    draw_text(c, s, "-", p5, "centred")
    p6 = (p0[2] + half, y0 + half + (half - s.h(11)) // 2, x1 - half, y0 + half + (half - s.h(11)) // 2 + s.h(11))
    draw_image(c, 11, p6, False)
    kx = p6[0] + ((7 - prio) * (p6[2] - p6[0])) // 7 - s.w(12) // 2
    ky = y0 + half + (half - s.h(12)) // 2
    draw_image(c, 12, (kx, ky, kx + s.w(12), ky + s.h(12)), False)
    p8x = x1 - (half - s.w(15)) // 2 - s.w(15)
    p8 = (p8x, p5y, p8x + s.w(15), p5y + s.h(15))
    draw_image(c, 15, p8, True)
    draw_text(c, s, "+", p8, "centred")
    draw_image(c, k9, p9, True)
    return p5


def page_tasks(s, c):
    rows = (s.usable() - s.h(6)) // s.R
    V = min(rows, len(TASKS))
    focus = []
    list_page(s, c, TASKS, rows, lambda i, r: focus.append(task_rows(s, c, i, r)), pressed_down=True)
    g = (s.W - 3 * s.w(6)) // 4
    top = V * s.R + (s.usable() - s.h(6) - V * s.R) // 2
    left = g
    for n, label in enumerate(["Monitor", "Add", "Refresh"]):
        r = (left, top, left + s.w(6), top + s.h(6))
        draw_image(c, 7 if n == 2 else 6, r, True)
        draw_text(c, s, label, r, "centred", (23, 166, 32) if n == 0 else (0, 0, 0))
        left = r[2] + g
    focus_frame(c, focus[1])


def page_memory(s, c):
    W = s.W
    draw_text(c, s, "Closes the applications that may be closed and reports the memory in use.",
              (s.sx(20), s.sy(20) // 2, W, s.sy(70)), "wrapped")
    r4 = (0, s.sy(70), W, s.sy(90))
    r3 = ((W - s.w(6)) // 2, r4[3] + s.sy(6), (W - s.w(6)) // 2 + s.w(6), r4[3] + s.sy(6) + s.h(6))
    draw_image(c, 6, r3, False)
    draw_text(c, s, "Free memory", r3, "centred")
    draw_text(c, s, "23.418 MB", r4, "centred", font=s.big)
    logo(s, c)
    focus_frame(c, r3)


def page_display(s, c, k=2, animate_on=True):
    W = s.W
    r1 = (s.sx(20), s.sx(20) // 2, s.sx(20) + W, s.sx(20) // 2 + s.sy(20))
    B = r1[3]
    draw_text(c, s, "Glyph cache size", r1, "wrapped")
    r3 = (s.sx(20), B + s.sy(2), s.sx(60), B + s.sy(22))
    draw_text(c, s, "Small", r3, "left")
    x4 = r3[2] + s.sx(4) // 3
    y4 = B + s.sy(2) + (s.sy(20) - s.h(15)) // 2
    r4 = (x4, y4, x4 + s.w(15), y4 + s.h(15))
    tw = (2 * s.w(11)) // 3
    y5 = B + s.sy(2) + (s.sy(20) - s.h(11)) // 2
    r5 = (r4[2], y5, r4[2] + tw, y5 + s.h(11))
    kx = r5[0] + (tw * k) // 3 - s.w(12) // 2
    y6 = B + s.sy(2) + (s.sy(20) - s.h(12)) // 2
    r6 = (kx, y6, kx + s.w(12), y6 + s.h(12))
    r7 = (r5[2], y4, r5[2] + s.w(15), y4 + s.h(15))
    r8 = (r7[2], B + s.sy(2), r7[2] + s.sx(40), B + s.sy(22))
    r9 = (s.sx(20), r8[3] + s.sy(2), W, r8[3] + s.sy(2) + 2 * s.sy(20))
    y10 = r9[3] + 3 * s.sy(2) + (s.sy(20) - s.h(17)) // 2
    r10 = (s.sx(20), y10, s.sx(20) + s.w(17), y10 + s.h(17))
    r11 = (r10[2] + s.sx(4), r9[3] + 3 * s.sy(2), r10[2] + s.sx(4) + W, r9[3] + 3 * s.sy(2) + 2 * s.sy(20))
    draw_image(c, 15, r4, True)
    draw_text(c, s, "-", r4, "centred wrapped")
    draw_image(c, 11, r5, False)
    draw_image(c, 12, r6, False)
    draw_image(c, 16, r7, True)
    draw_text(c, s, "+", r7, "centred wrapped")
    draw_text(c, s, "Large", r8, "left")
    draw_text(c, s, "A larger cache draws text faster and uses more memory.", r9, "wrapped")
    draw_image(c, 17 if animate_on else 18, r10, False)
    draw_text(c, s, "Window animation", r11, "wrapped")
    focus_frame(c, r4)


def page_storage(s, c):
    rows = s.usable() // s.R

    def row(i, r):
        text, has, on = STORAGE[i]
        x0, y0, x1, _ = r
        rowH = s.h(0)
        fmt = "wrapped" if i in (3, 4) else "left"
        if has:
            draw_image(c, 17 if on else 18, (x0, y0, x0 + rowH, y0 + rowH), False)
            draw_text(c, s, text, (x0 + rowH, y0, x1 - s.sx(4), y0 + rowH), fmt)
        else:
            draw_text(c, s, text, (x0 + s.sx(4), y0, x1 - s.sx(4), y0 + rowH), fmt)

    rects = list_page(s, c, STORAGE, rows, row)
    focus_frame(c, (rects[2][0], rects[2][1], rects[2][0] + s.h(0), rects[2][1] + s.h(0)))


def page_extras(s, c):
    rows = s.usable() // s.R

    def row(i, r):
        text, on = EXTRAS[i]
        x0, y0, x1, _ = r
        rowH = s.h(0)
        draw_image(c, 17 if on else 18, (x0, y0, x0 + rowH, y0 + rowH), False)
        draw_text(c, s, text, (x0 + rowH + s.sx(4), y0, x1 - s.sx(4), y0 + rowH), "left")

    list_page(s, c, EXTRAS, rows, row, transparent_first=False)


def page_bench(s, c):
    rows = s.usable() // s.R
    rects = list_page(s, c, BENCH, rows, lambda i, r: draw_text(c, s, BENCH[i], r, "centred"),
                      transparent_first=False)
    focus_frame(c, rects[1])


def screen_shot(s, page):
    shot = Image.new("RGB", (s.W, s.H), (20, 28, 38))
    client = Image.new("RGB", (s.W, s.H), PAGE_BG)
    page(s, client)
    shot.paste(client.crop((0, 0, s.W, s.H - 2 * s.T)), (0, s.T))
    d = ImageDraw.Draw(shot)
    d.rectangle((0, 0, s.W, s.T - 1), fill=(24, 34, 48))
    d.text((s.sx(6), s.T // 2), "Zestaro", font=s.font, fill=(255, 255, 255), anchor="lm")
    d.text((s.W - s.sx(6), s.T // 2), "12:45", font=s.font, fill=(255, 255, 255), anchor="rm")
    d.rectangle((0, s.H - s.T, s.W, s.H), fill=(24, 34, 48))
    d.text((s.W // 4, s.H - s.T // 2), "OK", font=s.font, fill=(255, 255, 255), anchor="mm")
    d.text((3 * s.W // 4, s.H - s.T // 2), "MENU", font=s.font, fill=(255, 255, 255), anchor="mm")
    return shot


PAGES = [page_menu, page_tasks, page_memory, page_display, page_storage, page_extras, page_bench]


def sheet(w, h, pages=PAGES):
    s = Screen(w, h)
    gap = 12
    out = Image.new("RGB", (len(pages) * (w + gap) + gap, h + 2 * gap), (255, 255, 255))
    for n, page in enumerate(pages):
        out.paste(screen_shot(s, page), (gap + n * (w + gap), gap))
    return out


def contact_sheet():
    scale = 2
    cells = []
    label_font = ImageFont.truetype(FONT_PATH, 11)
    for name, img in zip(FILES + ["tvf_f1.jpg", "tvf_f2.jpg"],
                         SKIN + [Image.open(os.path.join(IMAGES, f)).convert("RGB") for f in ("tvf_f1.jpg", "tvf_f2.jpg")]):
        big = img.resize((img.width * scale, img.height * scale), Image.NEAREST)
        cell = Image.new("RGB", (max(big.width, 150) + 16, big.height + 34), (255, 255, 255))
        cell.paste(big, (8, 24))
        ImageDraw.Draw(cell).text((8, 6), "%s %dx%d" % (name, img.width, img.height), font=label_font, fill=(0, 0, 0))
        cells.append(cell)
    width = 1000
    rows, row, x = [], [], 0
    for cell in cells:
        if x + cell.width > width and row:
            rows.append(row)
            row, x = [], 0
        row.append(cell)
        x += cell.width
    rows.append(row)
    out = Image.new("RGB", (width, sum(max(c.height for c in r) for r in rows)), (236, 236, 236))
    y = 0
    for r in rows:
        x = 0
        for cell in r:
            out.paste(cell, (x, y))
            x += cell.width
        y += max(c.height for c in r)
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/tmp/zestaro-skin-preview"
    os.makedirs(folder, exist_ok=True)
    contact_sheet().save(os.path.join(folder, "contact_sheet.png"))
    for w, h in ((240, 320), (320, 240), (480, 640), (640, 480)):
        sheet(w, h).save(os.path.join(folder, "pages_%dx%d.png" % (w, h)))
    print(folder)


if __name__ == "__main__":
    main()
