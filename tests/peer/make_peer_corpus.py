#!/usr/bin/python3
"""Makes the peer-made GIF set of the tests: GIFs written by other encoders (Pillow,
ImageMagick, gifsicle) from pictures drawn here with fixed seeds, so the same files come out on
every run and every machine with the same Debian packages.

    make_peer_corpus.py OUT --convert PATH --gifsicle PATH

OUT/pillow/, OUT/imagemagick/ and OUT/gifsicle/ receive the GIFs (anything already there is
removed first). Between them they hold animation, transparency, interlace, every disposal method,
local colour tables, comments, GIF87a and GIF89a, and colour tables of every depth from 1 to 8;
the tests check that they still do, from giflib's reading of each file (tests/peer/).
"""

import argparse
import os
import random
import shutil
import subprocess
import sys

from PIL import Image


def pattern(rng, width, height, colours, blocky=4):
    """Colour indices: rectangles of random indices, with a little noise, row by row."""
    cells = {}
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            key = (x // blocky, y // blocky)
            if key not in cells:
                cells[key] = rng.randrange(colours)
            v = cells[key] if rng.random() > 0.1 else rng.randrange(colours)
            row.append(v)
        rows.append(row)
    return rows


def palette(rng, colours):
    return [rng.randrange(256) for _ in range(3 * colours)]


def paletted(rng, width, height, colours, blocky=4):
    im = Image.new("P", (width, height))
    im.putpalette(palette(rng, colours))
    im.putdata([v for row in pattern(rng, width, height, colours, blocky) for v in row])
    return im


def write_ppm(path, rng, width, height, moving=None):
    """An RGB picture: soft bands of colour with noise, and optionally a square at `moving`."""
    data = bytearray()
    for y in range(height):
        for x in range(width):
            r = (x * 255) // max(1, width - 1)
            g = (y * 255) // max(1, height - 1)
            b = rng.randrange(256) if rng.random() < 0.2 else 128
            if moving and moving[0] <= x < moving[0] + 8 and moving[1] <= y < moving[1] + 8:
                r, g, b = 255, 0, 0
            data += bytes((r, g, b))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(bytes(data))


def pillow_set(out):
    os.makedirs(out)
    # One still image per colour-table depth, 2 to 256 colours; every other one interlaced.
    for depth in range(1, 9):
        rng = random.Random(1000 + depth)
        im = paletted(rng, 37 + depth, 23 + depth, 1 << depth)
        im.save(os.path.join(out, "depth-%d.gif" % depth), optimize=False, interlace=depth % 2 == 0)
    # A transparent still with a comment.
    rng = random.Random(2000)
    im = paletted(rng, 40, 30, 16)
    im.save(os.path.join(out, "transparent-comment.gif"), optimize=False, interlace=False,
            transparency=3, comment=b"made by Pillow for the gifktz tests")
    # An animation: each frame its own palette (so local tables), every disposal method in turn,
    # a transparent colour, delays and a loop count.
    rng = random.Random(3000)
    frames = [paletted(rng, 48, 32, 32, blocky=6) for _ in range(4)]
    frames[0].save(os.path.join(out, "animation.gif"), save_all=True, append_images=frames[1:],
                   optimize=False, interlace=False, duration=[10, 20, 30, 40], loop=0,
                   disposal=[0, 1, 2, 3], transparency=5)


def imagemagick_set(out, convert, tmp):
    os.makedirs(out)
    rng = random.Random(4000)
    still = os.path.join(tmp, "still.ppm")
    write_ppm(still, rng, 64, 48)

    def run(*args):
        subprocess.run([convert, *args], check=True)

    run(still, "-colors", "64", "-interlace", "GIF", os.path.join(out, "interlaced-64.gif"))
    run(still, "-colors", "16", "-set", "comment", "made by ImageMagick for the gifktz tests",
        os.path.join(out, "comment-16.gif"))
    run(still, "-colors", "8", "-fuzz", "30%", "-transparent", "#FF8080",
        os.path.join(out, "transparent-8.gif"))
    run(still, "-monochrome", os.path.join(out, "monochrome.gif"))
    run(still, "-colors", "200", "GIF87:" + os.path.join(out, "gif87a-200.gif"))
    # An animation of frames with colours of their own (local tables) and disposals.
    frames = []
    for k in range(5):
        path = os.path.join(tmp, "frame-%d.ppm" % k)
        write_ppm(path, random.Random(4100 + k), 40, 30, moving=(4 + 6 * k, 3 + 4 * k))
        frames.append(path)
    run("-delay", "12", "-loop", "0",
        "-dispose", "None", frames[0], "-dispose", "Background", frames[1],
        "-dispose", "Previous", frames[2], "-dispose", "None", frames[3], frames[4],
        "-colors", "32", os.path.join(out, "animation.gif"))


def gifsicle_set(out, gifsicle, pillow, imagemagick):
    os.makedirs(out)

    def run(*args):
        subprocess.run([gifsicle, "--no-warnings", *args], check=True)

    # Frame differencing: sub-rectangles at offsets, transparency where frames agree.
    run("-O2", os.path.join(imagemagick, "animation.gif"), "-o", os.path.join(out, "optimized.gif"))
    # Interlaced, with a comment, a transparent colour and fewer colours.
    run("--interlace", "--comment", "made by gifsicle for the gifktz tests", "--transparent", "2",
        "--colors", "8", os.path.join(pillow, "depth-5.gif"), "-o", os.path.join(out, "interlaced-comment.gif"))
    # Two files merged into an animation: the second keeps its own table as a local one.
    run("--merge", "--loopcount=3", "--delay", "25", "--disposal", "background",
        os.path.join(pillow, "depth-3.gif"), os.path.join(pillow, "depth-7.gif"),
        "-o", os.path.join(out, "merged-local-table.gif"))
    # A frame cropped out of a larger picture, placed at an offset.
    run("--crop", "5,4+20x12", "--position", "3,2", os.path.join(pillow, "depth-6.gif"),
        "-o", os.path.join(out, "cropped.gif"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--convert", required=True)
    parser.add_argument("--gifsicle", required=True)
    args = parser.parse_args()
    for name in ("pillow", "imagemagick", "gifsicle", "tmp"):
        shutil.rmtree(os.path.join(args.out, name), ignore_errors=True)
    tmp = os.path.join(args.out, "tmp")
    os.makedirs(tmp)
    pillow = os.path.join(args.out, "pillow")
    imagemagick = os.path.join(args.out, "imagemagick")
    pillow_set(pillow)
    imagemagick_set(imagemagick, args.convert, tmp)
    gifsicle_set(os.path.join(args.out, "gifsicle"), args.gifsicle, pillow, imagemagick)
    shutil.rmtree(tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
