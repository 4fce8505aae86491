#!/usr/bin/env python3
"""Makes the generated half of gifbench's real-file set: GIFs of kinds the shared corpus lacks,
written by peer tools (Pillow, gifsicle, ImageMagick) from drawings made here with fixed seeds.

    make_real_set.py DIR [NAME ...]

Writes DIR/NAME.gif for every name given (all of them by default) that is not there yet, so a
build folder makes each file once. Each file is written under a temporary name and renamed when
complete, so an interrupted run leaves nothing half made.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

FONT = ImageFont.load_default()
WORDS = ("int32_t row code table width height pixel palette frame decode encode return for if "
         "while const static void struct next prev limit buffer count index image string").split()


def tool(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def grain(size, amount, seed):
    """A greyscale image of noise around 128, +-amount."""
    rnd = random.Random(seed)
    raw = rnd.randbytes(size[0] * size[1])
    img = Image.frombytes("L", size, raw)
    return img.point(lambda v: 128 - amount + (v * (2 * amount + 1)) // 256)


# --- screencast: a desktop with an editor, a terminal and a pointer ----------------------------

W, H = 1280, 800
EDITOR = (60, 50, 760, 700)
TERMINAL = (800, 120, 1240, 620)
LINE_H = 12


def pointer(draw, x, y):
    draw.polygon([(x, y), (x, y + 18), (x + 5, y + 14), (x + 9, y + 22), (x + 12, y + 21),
                  (x + 8, y + 13), (x + 14, y + 13)], fill=(255, 255, 255), outline=(0, 0, 0))


def desktop_base():
    img = Image.new("RGB", (W, H), (58, 110, 165))
    d = ImageDraw.Draw(img)
    d.rectangle((0, H - 32, W, H), fill=(30, 30, 36))  # the panel
    for k in range(8):
        d.rectangle((8 + 40 * k, H - 28, 36 + 40 * k, H - 4), fill=(90 + 15 * k, 90, 140 - 10 * k))
    for k in range(5):  # icons
        d.rectangle((12, 60 + 70 * k, 44, 92 + 70 * k), fill=(200, 180 - 20 * k, 60 + 30 * k))
        d.text((8, 96 + 70 * k), "file%d" % k, font=FONT, fill=(255, 255, 255))
    for box, title in ((EDITOR, "main.cpp - editor"), (TERMINAL, "terminal")):
        d.rectangle(box, fill=(250, 250, 248) if box is EDITOR else (20, 22, 24), outline=(0, 0, 0))
        d.rectangle((box[0], box[1], box[2], box[1] + 22), fill=(64, 64, 72))
        d.text((box[0] + 8, box[1] + 6), title, font=FONT, fill=(230, 230, 230))
    return img


def source_lines(rnd, count):
    lines = []
    for _ in range(count):
        indent = "    " * rnd.randrange(0, 4)
        lines.append(indent + " ".join(rnd.choice(WORDS) for _ in range(rnd.randrange(2, 9))) + ";")
    return lines


def screencast_frames(only_typing):
    rnd = random.Random(1301 if only_typing else 1300)
    base = desktop_base()
    text = source_lines(rnd, 200)
    shown = 30  # lines of the editor already written
    term = ["$ make -j4"] + ["[%3d%%] Building CXX object %s.o" % (k, rnd.choice(WORDS)) for k in range(300)]
    typed, line = 0, text[shown]
    frames = []
    for f in range(300):
        img = base.copy()
        d = ImageDraw.Draw(img)
        top = shown - 50 if shown > 50 else 0
        if only_typing:
            top = 0
        for k in range(top, shown):  # the editor's finished lines
            y = EDITOR[1] + 28 + LINE_H * (k - top)
            if y > EDITOR[3] - 2 * LINE_H:
                break
            d.text((EDITOR[0] + 40, y), text[k], font=FONT, fill=(20, 20, 120) if k % 7 else (120, 20, 20))
            d.text((EDITOR[0] + 6, y), "%3d" % (k + 1), font=FONT, fill=(150, 150, 150))
        typed += rnd.randrange(1, 4)  # the line being typed
        if typed > len(line):
            if only_typing:
                typed = 1
            else:
                shown += 1
                line, typed = text[shown % len(text)], 1
        y = EDITOR[1] + 28 + LINE_H * (min(shown, 50) if not only_typing else 30)
        d.text((EDITOR[0] + 40, y), line[:typed], font=FONT, fill=(0, 0, 0))
        cx = EDITOR[0] + 40 + 6 * typed
        d.rectangle((cx, y, cx + 1, y + 10), fill=(0, 0, 0))  # the caret
        scroll = 0 if only_typing else f // 2  # the terminal's output goes on
        for k in range(38):
            d.text((TERMINAL[0] + 6, TERMINAL[1] + 28 + LINE_H * k), term[(scroll + k) % len(term)],
                   font=FONT, fill=(180, 230, 180))
        px = 200 + int(700 * abs(((f * 7) % 600) - 300) / 300)
        py = 150 + int(400 * abs(((f * 5) % 440) - 220) / 220)
        pointer(d, px, py)
        frames.append(img)
    return frames


def save_animation(frames, path, delay, tmp, optimise=True):
    palette = frames[0].quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    indexed = [f.quantize(palette=palette, dither=Image.Dither.NONE) for f in frames]
    plain = os.path.join(tmp, "plain.gif")
    indexed[0].save(plain, save_all=True, append_images=indexed[1:], duration=delay, loop=0, optimize=False)
    if optimise:
        tool("gifsicle", "-O3", plain, "-o", path)
    else:
        shutil.copy(plain, path)


def make_screencast(path, tmp):
    save_animation(screencast_frames(False), path, 100, tmp)


def make_typing(path, tmp):
    save_animation(screencast_frames(True), path, 100, tmp)


# --- camera: a still scene with sensor noise and a walker, 380 frames ---------------------------

def make_camera(path, tmp):
    rnd = random.Random(1310)
    size = (472, 298)
    scene = Image.new("RGB", size, (120, 150, 90))
    d = ImageDraw.Draw(scene)
    d.rectangle((0, 0, size[0], 120), fill=(150, 190, 230))  # sky
    for _ in range(40):
        x, y = rnd.randrange(size[0]), rnd.randrange(100, size[1])
        r = rnd.randrange(8, 40)
        d.ellipse((x - r, y - r // 2, x + r, y + r // 2), fill=(rnd.randrange(60, 140), rnd.randrange(90, 170), 60))
    d.rectangle((300, 60, 420, 200), fill=(170, 120, 90))  # a house
    d.polygon([(290, 60), (360, 20), (430, 60)], fill=(130, 60, 50))
    scene = scene.filter(ImageFilter.GaussianBlur(1.5))
    frames = []
    for f in range(380):
        img = scene.copy()
        # Sensor noise in the shade only: the sky and most of the grass stay still.
        noise = grain((160, 80), 6, 2000 + f).convert("RGB")
        patch = img.crop((20, 200, 180, 280))
        img.paste(ImageChops.add(patch, noise, 1, -128), (20, 200))
        x = 40 + (f * 1) % 380
        g = ImageDraw.Draw(img)
        g.ellipse((x, 150, x + 16, 166), fill=(230, 190, 160))  # a walker
        g.rectangle((x + 2, 166, x + 14, 200), fill=(40, 60, 150))
        step = (f // 4) % 2
        g.line((x + 4, 200, x + 2 + 8 * step, 222), fill=(30, 30, 40), width=3)
        g.line((x + 12, 200, x + 14 - 8 * step, 222), fill=(30, 30, 40), width=3)
        frames.append(img)
    save_animation(frames, path, 40, tmp)


# --- a flat-coloured drawing of overlapping shapes ------------------------------------------------

def make_flat_drawing(path, tmp):
    rnd = random.Random(1320)
    img = Image.new("RGB", (312, 442), (200, 170, 140))
    d = ImageDraw.Draw(img)
    for _ in range(160):
        pts = [(rnd.randrange(-40, 352), rnd.randrange(-40, 482)) for _ in range(3)]
        d.polygon(pts, fill=(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)))
    for _ in range(60):
        x, y, r = rnd.randrange(312), rnd.randrange(442), rnd.randrange(4, 40)
        d.ellipse((x - r, y - r, x + r, y + r), fill=(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)))
    img.quantize(colors=256, dither=Image.Dither.NONE).save(path)


# --- a 1-bit page of text, halftone and speckle ---------------------------------------------------

def page_image():
    rnd = random.Random(1330)
    small = Image.new("L", (827, 1169), 255)  # a third of 2480x3508, scaled up below
    d = ImageDraw.Draw(small)
    y = 60
    while y < 1100:
        if 400 < y < 640:
            y = 640  # the picture's place
        x = 60
        while True:
            word = rnd.choice(WORDS)
            if x + 6 * len(word) > 767:
                break
            d.text((x, y), word, font=FONT, fill=0)
            x += 6 * len(word) + 6
        y += 14
    page = small.resize((2480, 3508), Image.Resampling.NEAREST)
    # The halftoned picture: a smooth field, dithered to black and white.
    field = Image.radial_gradient("L").resize((1600, 700)).filter(ImageFilter.GaussianBlur(20))
    field = ImageChops.add(field, grain((1600, 700), 40, 1331), 1, -128)
    page.paste(field.convert("1"), (440, 1230))
    # Speckle: dust and toner dots over the whole page.
    d = ImageDraw.Draw(page)
    for _ in range(6000):
        x, y = rnd.randrange(2480), rnd.randrange(3508)
        r = rnd.randrange(1, 4)
        d.ellipse((x, y, x + r, y + r), fill=0 if rnd.random() < 0.7 else 255)
    return page.convert("1", dither=Image.Dither.NONE)


def make_page_imagemagick(path, tmp):
    png = os.path.join(tmp, "page.png")
    page_image().save(png)
    tool("convert", png, "-colors", "2", path)


def make_page_pillow(path, tmp):
    page_image().save(path, interlace=True)


# --- a photograph with grain, dithered by ImageMagick ---------------------------------------------

def make_photo(path, tmp):
    rnd = random.Random(1340)
    size = (2000, 1500)
    img = Image.new("RGB", size)
    d = ImageDraw.Draw(img)
    for y in range(size[1]):  # a sky to ground gradient
        t = y / size[1]
        d.line((0, y, size[0], y), fill=(int(90 + 120 * t), int(140 + 60 * t), int(220 - 150 * t)))
    for _ in range(120):  # soft shapes: trees, stones, clouds
        x, y, r = rnd.randrange(size[0]), rnd.randrange(size[1]), rnd.randrange(20, 260)
        d.ellipse((x - r, y - r // 2, x + r, y + r // 2),
                  fill=(rnd.randrange(30, 230), rnd.randrange(40, 200), rnd.randrange(20, 180)))
    img = img.filter(ImageFilter.GaussianBlur(12))
    channels = [ImageChops.add(c, grain(size, 14, 1341 + k), 1, -128) for k, c in enumerate(img.split())]
    png = os.path.join(tmp, "photo.png")
    Image.merge("RGB", channels).save(png)
    tool("convert", png, "-dither", "FloydSteinberg", "-colors", "256", path)


MAKERS = {
    "screencast": make_screencast,
    "screencast-typing": make_typing,
    "camera": make_camera,
    "flat-drawing": make_flat_drawing,
    "page-imagemagick": make_page_imagemagick,
    "page-pillow": make_page_pillow,
    "photo-grain": make_photo,
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    names = sys.argv[2:] or list(MAKERS)
    os.makedirs(out, exist_ok=True)
    for name in names:
        path = os.path.join(out, name + ".gif")
        if os.path.exists(path):
            continue
        with tempfile.TemporaryDirectory(dir=out) as tmp:
            part = os.path.join(tmp, name + ".gif")
            MAKERS[name](part, tmp)
            os.replace(part, path)
        print("made", path, file=sys.stderr)


if __name__ == "__main__":
    main()
