#!/usr/bin/python3
"""The bad-input catalogue: small files that declare far more than they hold, run through gifktz.

Usage: python3 bench/bad_inputs.py [--gifktz PATH] [--large] [--keep DIR]

Each input is made here byte by byte, then every command the tool has runs on it; for each run
the table gives the input's bytes, the exit status, the peak resident memory of the process and
the wall time, and the last lines give the worst case and its multiple of the budget of a tree
(GIF_MAX_TREE_BYTES, 1 GiB). A second table times copy --rebuild over lists of 25,000 to
400,000 blocks: the time a block must not grow with the length. --large adds the inputs that take a few gigabytes of disk or
seconds to make (a 1 GiB comment). Nothing here is a test: the figures are read by a person.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz"))
from make_seeds import sub_blocks, u16  # noqa: E402  the seeds' GIF pieces

BUDGET = 1 << 30


def header(width=1, height=1, colours=0):
    if colours:
        depth = max(1, (colours - 1).bit_length())
        return b"GIF89a" + u16(width) + u16(height) + bytes([0x80 | (depth - 1), 0, 0]) + bytes(3 * (1 << depth))
    return b"GIF89a" + u16(width) + u16(height) + bytes([0, 0, 0])


def descriptor(width, height):
    return b"\x2c" + u16(0) + u16(0) + u16(width) + u16(height) + b"\x00"


def zero_run_lzw(pixels):
    """LZW codes (minimum code size 2) for `pixels` zeros: each code one longer than the last
    until the table is full, then the longest string again and again (no clear code), which
    real encoders also send. About 1.5 bytes per 4,091 pixels once the table is full."""
    out, acc, bits, width = bytearray(), 0, 0, 3

    def put(code):
        nonlocal acc, bits
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    put(4)  # clear
    next_code, length, left = 6, 1, pixels
    while left > 0:
        take = min(length, left)
        put(0 if take == 1 else take + 4)  # code 4 + n is the string of n zeros (n >= 2)
        left -= take
        if left > 0 and next_code < 4096:  # the string and the next zero become an entry
            next_code += 1
            length += 1
            if next_code > (1 << width) and width < 12:
                width += 1
    if next_code >= (1 << width) and width < 12:
        width += 1
    put(5)  # end
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def image_of_zeros(width, height):
    return descriptor(width, height) + b"\x02" + sub_blocks(zero_run_lzw(width * height))


def catalogue(large):
    yield "1M empty extensions", header() + b"\x21\xfe\x00" * 1_000_000 + b";"
    yield "10M empty extensions", header() + b"\x21\xfe\x00" * 10_000_000 + b";"
    yield "12M one-byte sub-blocks", header() + b"\x21\xfe" + b"\x01a" * 12_000_000 + b"\x00;"
    yield "64 MiB comment", header() + b"\x21\xfe" + (b"\xff" + b"c" * 255) * (1 << 18) + b"\x00;"
    yield "490 descriptors 1x65535", header() + (descriptor(1, 65535) + b"\x02\x00") * 490 + b";"
    yield "6 descriptors 65535x65535", header() + (descriptor(65535, 65535) + b"\x02\x00") * 6 + b";"
    yield "100,000 frames of 1x1", header(1, 1, 2) + (descriptor(1, 1) + b"\x02\x02\x44\x01\x00") * 100_000 + b";"
    yield "two 32768x32700 images", header(32768, 32700, 2) + image_of_zeros(32768, 32700) * 2 + b";"
    if large:
        yield "1 GiB comment", header() + b"\x21\xfe" + (b"\xff" + b"c" * 255) * (1 << 22) + b"\x00;"


COMMANDS = [
    ("info", ["info", "{IN}"]),
    ("info --json", ["info", "--json", "{IN}"]),
    ("dump -o", ["dump", "{IN}", "-o", "{DIR}/out.txt"]),
    ("render", ["render", "{IN}", "-o", "{DIR}/out.png"]),
    ("copy", ["copy", "{IN}", "{DIR}/out.gif"]),
    ("copy --rebuild", ["copy", "{IN}", "{DIR}/out.gif", "--rebuild"]),
]


def run(gifktz, args, stdin_feed=None):
    """Runs gifktz under /usr/bin/time; returns (status, peak resident KiB, seconds). The peak is
    taken by time, a small process: a child forked from this one would carry this script's own
    resident size (the catalogue's bytes) into its peak."""
    with tempfile.NamedTemporaryFile("r", prefix="gifktz-time-") as report:
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M %e", "-o", report.name, gifktz] + args,
                                stdin=subprocess.PIPE if stdin_feed else subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if stdin_feed:
            threading.Thread(target=stdin_feed, args=(proc.stdin,), daemon=True).start()
        code = proc.wait()
        fields = report.read().split()[-2:]  # "Command exited with non-zero status N" comes first
        return code, int(fields[0]), float(fields[1])


def endless_gif(pipe):
    """A GIF header, then zeros that never end (the tool must stop reading)."""
    try:
        pipe.write(header())
        zeros = bytes(1 << 20)
        while True:
            pipe.write(zeros)
    except (BrokenPipeError, ValueError, OSError):
        pass


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--gifktz", default=os.path.join(here, "..", "build", "default", "cli", "gifktz"))
    parser.add_argument("--large", action="store_true")
    parser.add_argument("--keep")
    opts = parser.parse_args()
    work = opts.keep or tempfile.mkdtemp(prefix="gifktz-bad-")
    os.makedirs(work, exist_ok=True)
    rows = []
    try:
        for name, data in catalogue(opts.large):
            path = os.path.join(work, name.replace(" ", "-").replace(",", "") + ".gif")
            with open(path, "wb") as f:
                f.write(data)
            for label, template in COMMANDS:
                args = [a.replace("{IN}", path).replace("{DIR}", work) for a in template]
                code, kib, seconds = run(opts.gifktz, args)
                rows.append((name, len(data), label, code, kib, seconds))
            if not opts.keep:
                os.remove(path)
        for label, args, feed in (("info /dev/zero", ["info", "/dev/zero"], None),
                                  ("info of an endless pipe", ["info", "/dev/stdin"], endless_gif)):
            code, kib, seconds = run(opts.gifktz, args, feed)
            rows.append((label, -1, label.split()[0], code, kib, seconds))
    finally:
        if not opts.keep:
            shutil.rmtree(work, ignore_errors=True)

    print("| input | input bytes | command | exit | peak MiB | seconds |")
    print("|---|---:|---|---:|---:|---:|")
    for name, size, label, code, kib, seconds in rows:
        shown = "unbounded" if size < 0 else str(size)
        print(f"| {name} | {shown} | {label} | {code} | {kib / 1024:.0f} | {seconds:.2f} |")
    worst = max(rows, key=lambda r: r[4])
    slowest = max(rows, key=lambda r: r[5])
    print()
    print(f"worst peak: {worst[0]}, {worst[2]}: {worst[4] / 1024:.0f} MiB "
          f"({worst[4] * 1024 / BUDGET:.2f} x the 1 GiB budget of a tree), {worst[5]:.2f} s, "
          f"from {worst[1]} bytes of input")
    print(f"slowest: {slowest[0]}, {slowest[2]}: {slowest[5]:.2f} s, {slowest[4] / 1024:.0f} MiB")

    # Lists: Clone appends every block to a list and saving reads them back in order; both must
    # cost the same per block however long the list (they once walked it from its head).
    print()
    print("| empty extensions | copy --rebuild seconds | microseconds a block |")
    print("|---:|---:|---:|")
    with tempfile.TemporaryDirectory(prefix="gifktz-lists-") as lists:
        for n in (25_000, 50_000, 100_000, 200_000, 400_000):
            path = os.path.join(lists, "in.gif")
            with open(path, "wb") as f:
                f.write(header() + b"\x21\xfe\x00" * n + b";")
            code, kib, seconds = run(opts.gifktz, ["copy", path, os.path.join(lists, "out.gif"), "--rebuild"])
            print(f"| {n} | {seconds:.2f} | {seconds * 1e6 / n:.1f} |")
    crashed = [r for r in rows if r[3] < 0 or r[3] > 3]
    for r in crashed:
        print(f"CRASHED: {r[0]}, {r[2]}: status {r[3]}")
    return 1 if crashed else 0


if __name__ == "__main__":
    sys.exit(main())
