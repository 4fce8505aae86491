#!/usr/bin/env python3
"""The frames two peers compose for each GIF of the shared corpus, where they agree.

For every GIF under CORPUS that gifsicle reads without complaint and whose structure the
corpus index does not call broken (bad-block, truncated), or whose frames ImageMagick
(convert -coalesce) and Pillow compose alike, one line:

    path  width  height  loop  delays  frame-hashes

path relative to CORPUS; loop and delays as gifsicle --info reports them (loop -1 when it
reports none, 0 forever; delays in centiseconds, comma-separated), both "-" when gifsicle
complains. Where the two composers agree (every fully transparent pixel taken as 0,0,0,0
whatever its colour), width and height are the screen's and each frame hash the sha256 of its
canonical RGBA rows; elsewhere they are 0 0 -.
Usage: peer_frames.py CORPUS OUT.tsv
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image


def canonical(rgba):
    out = bytearray(rgba)
    for i in range(3, len(out), 4):
        if out[i] == 0:
            out[i - 3:i] = b"\0\0\0"
    return bytes(out)


def magick_frames(path, tmp):
    for name in os.listdir(tmp):
        os.unlink(os.path.join(tmp, name))
    sizes = os.path.join(tmp, "sizes.txt")
    r = subprocess.run(["convert", path, "-coalesce", "+repage", "-format", "%w %h\\n", "-write", "info:" + sizes,
                        "-depth", "8", "+adjoin", "rgba:" + os.path.join(tmp, "f%05d.rgba")],
                       capture_output=True, timeout=60)
    if r.returncode != 0 or r.stderr.strip():
        return None
    with open(sizes) as f:
        dims = [tuple(map(int, line.split())) for line in f if line.strip()]
    frames = []
    for i, size in enumerate(dims):
        with open(os.path.join(tmp, "f%05d.rgba" % i), "rb") as f:
            frames.append((size, canonical(f.read())))
    return frames


def pillow_frames(path):
    frames = []
    with Image.open(path) as im:
        for i in range(getattr(im, "n_frames", 1)):
            im.seek(i)
            im.load()
            frames.append((im.size, canonical(im.convert("RGBA").tobytes())))
    return frames


def timing(path):
    """gifsicle's loop count and delays, or None when it finds the file damaged in any way (it
    then counts the images of broken files its own way)."""
    r = subprocess.run(["gifsicle", "--info", path], capture_output=True, text=True, timeout=60)
    if r.returncode != 0 or r.stderr.strip():
        return None
    loop = -1
    m = re.search(r"loop (forever|count (\d+))", r.stdout)
    if m:
        loop = 0 if m.group(1) == "forever" else int(m.group(2))
    delays = []
    for block in re.split(r"\n  \+ image #", r.stdout)[1:]:
        d = re.search(r"delay (\d+)\.(\d+)s", block)
        delays.append(int(d.group(1)) * 100 + int(d.group(2)) if d else 0)
    return loop, delays


def damaged(corpus):
    """Files whose block structure the corpus index calls broken: the readers part ways there
    (gifsicle steps over a stray byte where a block should start; the plug-in's reader stops)."""
    broken = set()
    with open(os.path.join(corpus, "INDEX.tsv")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if line.startswith("#") or len(fields) < 8:
                continue
            if {"bad-block", "truncated"} & set(fields[7].split()):
                broken.add(fields[0])
    return broken


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    broken = damaged(corpus)
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for root, _, names in os.walk(corpus):
            for name in sorted(names):
                if not name.endswith(".gif"):
                    continue
                path = os.path.join(root, name)
                try:
                    t = None if os.path.relpath(path, corpus) in broken else timing(path)
                except Exception:
                    t = None
                try:
                    a = magick_frames(path, tmp)
                    b = pillow_frames(path)
                except Exception:
                    a = b = None
                agree = a and a == b and all(size == a[0][0] for size, _ in a)
                if not t and not agree:
                    continue
                fields = [os.path.relpath(path, corpus), "0", "0", "-", "-", "-"]
                if t:
                    fields[3] = str(t[0])
                    fields[4] = ",".join(map(str, t[1])) or "-"
                if agree:
                    fields[1], fields[2] = str(a[0][0][0]), str(a[0][0][1])
                    fields[5] = ",".join(hashlib.sha256(px).hexdigest() for _, px in a)
                lines.append("\t".join(fields))
    lines.sort()
    # Test programs run in parallel may make the file at once: each writes its own and renames.
    tmp_out = "%s.%d.tmp" % (out, os.getpid())
    with open(tmp_out, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    os.replace(tmp_out, out)


if __name__ == "__main__":
    main()
