#!/usr/bin/python3
"""Writes the fuzz seed corpus: small hand-made GIFs, each aimed at one corner of the codec.

Usage: python3 fuzz/make_seeds.py [OUTPUT_DIR]   (default: fuzz/seeds beside this script)

Every seed is built here byte by byte, with a small LZW encoder of its own, so the corpus owes
nothing to outside files. SEEDS below holds one recipe line per seed; fuzz/README.md lists them.
Re-running the script rewrites the same bytes.
"""

import os
import random
import struct
import sys


def u16(value):
    return struct.pack("<H", value)


def sub_blocks(payload, size=255):
    """Cuts bytes into data sub-blocks and adds the terminating zero count (GIF89a, section 15)."""
    out = bytearray()
    for start in range(0, len(payload), size):
        chunk = payload[start:start + size]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\x00")


def lzw(indices, code_size, defer_clear=False):
    """Plain GIF LZW: clear first, codes least significant bit first, end code last.

    With defer_clear the encoder never sends a clear code once the table is full and keeps
    sending 12-bit codes against the full table, as some real encoders do."""
    clear, end = 1 << code_size, (1 << code_size) + 1
    bits, count, out = 0, 0, bytearray()
    width = code_size + 1

    def put(code):
        nonlocal bits, count
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, end + 1

    table, next_code = reset()
    put(clear)
    current = b""
    for index in indices:
        candidate = current + bytes([index])
        if candidate in table:
            current = candidate
            continue
        put(table[current])
        if next_code < (4096 if defer_clear else 4095):
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        elif not defer_clear:
            put(clear)
            width = code_size + 1
            table, next_code = reset()
        current = bytes([index])
    if current:
        put(table[current])
        if next_code >= (1 << width) and width < 12:
            width += 1
    put(end)
    if count:
        out.append(bits & 0xFF)
    return bytes(out)


def image_data(indices, code_size, **options):
    return bytes([code_size]) + sub_blocks(lzw(indices, code_size, **options))


def palette(n, seed=0):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(3 * n))


def screen(width, height, depth=None, bg=0, aspect=0, colour_res=8, sorted_=False):
    """Logical screen descriptor (section 18); depth None means no global table."""
    packed = ((colour_res - 1) << 4) | (0x08 if sorted_ else 0)
    table = b""
    if depth is not None:
        packed |= 0x80 | (depth - 1)
        table = palette(1 << depth, seed=depth)
    return u16(width) + u16(height) + bytes([packed, bg, aspect]) + table


def image(width, height, data, left=0, top=0, local_depth=None, interlace=False, sorted_=False,
          reserved=0, size_bits=0):
    """Image descriptor (section 20), local table and the given image data."""
    packed = (0x40 if interlace else 0) | (0x20 if sorted_ else 0) | (reserved << 3)
    table = b""
    if local_depth is not None:
        packed |= 0x80 | (local_depth - 1) | (0x20 if sorted_ else 0)
        table = palette(1 << local_depth, seed=100 + local_depth)
    else:
        packed |= size_bits  # ignored by readers without a local table
    return b"," + u16(left) + u16(top) + u16(width) + u16(height) + bytes([packed]) + table + data


def extension(label, *blocks):
    return b"!" + bytes([label]) + b"".join(bytes([len(b)]) + b for b in blocks) + b"\x00"


def gce(delay=0, transparent=None, disposal=0):
    flags = (disposal << 2) | (1 if transparent is not None else 0)
    return extension(0xF9, bytes([flags]) + u16(delay) + bytes([transparent or 0]))


def netscape_loop(count=0):
    return extension(0xFF, b"NETSCAPE2.0", b"\x01" + u16(count))


def noise(n, colours, seed):
    rng = random.Random(seed)
    return [rng.randrange(colours) for _ in range(n)]


def interlace_order(height):
    order = []
    for first, step in ((0, 8), (4, 8), (2, 4), (1, 2)):
        order += range(first, height, step)
    return order


def interlaced(rows):
    return [p for y in interlace_order(len(rows)) for p in rows[y]]


def rows_of(indices, width):
    return [indices[i:i + width] for i in range(0, len(indices), width)]


def seed_dump_example():
    return (b"GIF89a" + screen(2, 2, depth=1, colour_res=1) + gce() +
            image(2, 2, image_data([0, 1, 1, 0], 2)) + b";")


def seed_animation():
    frames = b""
    for k in range(3):
        pixels = noise(6 * 5, 4, seed=k)
        frames += gce(delay=10 * k, transparent=k, disposal=k) + image(
            6, 5, image_data(pixels, 2), left=k, top=k, local_depth=2 if k == 1 else None)
    return b"GIF89a" + screen(8, 7, depth=2) + netscape_loop(0) + frames + b";"


def seed_interlaced():
    rows = rows_of(noise(7 * 10, 16, seed=3), 7)
    return (b"GIF89a" + screen(7, 10) +
            image(7, 10, image_data(interlaced(rows), 4), local_depth=4, interlace=True) + b";")


def seed_extensions():
    text = extension(0x01, u16(0) + u16(0) + u16(8) + u16(8) + b"\x08\x08\x01\x00", b"hello")
    return (b"GIF89a" + screen(4, 4, depth=1) + extension(0xFE, b"a comment", b"\x00\x7f\xff") +
            text + extension(0x99) + extension(0xFF, b"XMP DataXMP", bytes(range(1, 256))) +
            image(4, 4, image_data([1] * 16, 2)) + b";")


def seed_full_table():
    pixels = noise(96 * 64, 256, seed=5)
    return (b"GIF89a" + screen(96, 64, depth=8) +
            image(96, 64, image_data(pixels, 8, defer_clear=True)) + b";")


def seed_clear_after_4094():
    pixels = noise(96 * 64, 256, seed=6)
    return b"GIF87a" + screen(96, 64, depth=8) + image(96, 64, image_data(pixels, 8)) + b";"


def seed_lzw_edges():
    # The decoder's byte vectors: defined-while-defining, end code with one and two pixels left,
    # a string code into an empty table, a clear code mid-row, extra sub-blocks, no sub-blocks.
    vectors = [
        (2, 2, bytes.fromhex("02028C5300")),
        (4, 2, bytes.fromhex("020444348605" "00")),
        (3, 1, bytes.fromhex("02024C0A00")),
        (3, 1, bytes.fromhex("02024C0100")),
        (4, 4, bytes.fromhex("02038C160500")),
        (2, 2, bytes.fromhex("0202740A00")),
        (5, 1, bytes.fromhex("02038CB81500")),
        (2, 2, bytes.fromhex("02028C530309090900")),
        (3, 3, bytes.fromhex("0200")),
    ]
    return (b"GIF89a" + screen(8, 8, depth=2) +
            b"".join(image(w, h, data) for w, h, data in vectors) + b";")


def seed_code_sizes():
    # Minimum code sizes outside 2 to 8: 0 and 1 are decodable, 12 and 255 are beyond the table.
    return (b"GIF89a" + screen(4, 2, depth=1) +
            image(4, 2, image_data([0, 0, 0, 0, 0, 0, 0, 0], 1)) +
            image(4, 2, bytes([0]) + sub_blocks(b"\x54\x45")) +
            image(4, 2, bytes([12]) + sub_blocks(b"\x00\x10\xff")) +
            image(4, 2, bytes([255]) + sub_blocks(b"\xff\xff")) + b";")


def seed_wide_indices():
    # Indices that do not fit the table: code size 8 under a 2-colour screen without local table.
    pixels = list(range(0, 256, 7))
    return b"GIF89a" + screen(len(pixels), 1, depth=1) + image(len(pixels), 1,
                                                              image_data(pixels, 8)) + b";"


def seed_descriptor_bits():
    # Reserved bits, sorted flags, size bits without a local table, a 256-colour local table and
    # an image larger than the screen, placed far outside it.
    return (b"GIF89a" + screen(3, 3, depth=3, sorted_=True, bg=5, aspect=49, colour_res=3) +
            image(5, 4, image_data(noise(20, 8, seed=9), 3), reserved=3, size_bits=5) +
            image(2, 3, image_data(noise(6, 256, seed=10), 8), left=65000, top=65535,
                  local_depth=8, sorted_=True, reserved=1) + b";")


def seed_huge_dimensions():
    # A hundred bytes declaring images of 65535 x 65535: the pixel budget must stop them.
    huge = image(65535, 65535, b"\x02\x02\x8c\x53\x00")
    return b"GIF89a" + screen(65535, 65535, depth=1) + huge * 4 + image(2, 2, image_data([1] * 4, 2)) + b";"


def seed_truncated():
    whole = seed_animation()
    return whole[:len(whole) * 2 // 3]


def seed_unknown_introducer():
    # Reading stops at the 0x42 introducer; the image and trailer after it are gone.
    return (b"GIF89a" + screen(2, 2, depth=1) + image(2, 2, image_data([1, 0, 0, 1], 2)) + b"B" +
            image(2, 2, image_data([1, 1, 1, 1], 2)) + b";")


def seed_after_trailer():
    return (b"GIF87a" + screen(2, 1) + image(2, 1, image_data([0, 1], 2), local_depth=1) + b";" +
            image(2, 1, image_data([1, 1], 2)) + b";garbage")


def seed_zero_in_header():
    return b"GIF\x008a" + screen(1, 1, depth=1) + image(1, 1, image_data([1], 2)) + b";"


def seed_not_gif():
    return b"gif89a" + screen(1, 1, depth=1) + b";"


def seed_zero_sizes():
    return (b"GIF89a" + screen(0, 0) + image(0, 5, image_data([], 2)) +
            image(5, 0, bytes([2]) + sub_blocks(b"\x01\x02\x03")) + image(0, 0, b"\x02\x00") + b";")


def seed_long_string_across_rows():
    # A run longer than a row: strings that cross row ends, interlaced so they cross passes too.
    rows = [[1] * 3 for _ in range(9)]
    return (b"GIF89a" + screen(3, 9, depth=1) +
            image(3, 9, image_data(interlaced(rows), 2), interlace=True) +
            image(3, 9, image_data([p for r in rows for p in r], 2)) + b";")


def seed_long_strings_again():
    # Runs of a few colours longer than a row, in a repeating pattern: the encoder sends long
    # strings again and again, which the decoder copies from the rows where it wrote them
    # (interlaced, from rows of earlier passes).
    pattern = [1] * 40 + [2] * 23 + [1] * 40 + [3] * 61
    pixels = (pattern * 6)[:37 * 24]
    rows = rows_of(pixels, 37)
    return (b"GIF89a" + screen(37, 24, depth=2) + image(37, 24, image_data(pixels, 2)) +
            image(37, 24, image_data(interlaced(rows), 2), interlace=True) + b";")


SEEDS = [
    ("dump-example.gif", seed_dump_example,
     "2x2 GIF89a, global table of 2 colours, a graphic control extension, rows 0 1 / 1 0"),
    ("animation.gif", seed_animation,
     "NETSCAPE2.0 loop, three 6x5 frames with graphic controls, one with a local table"),
    ("interlaced.gif", seed_interlaced,
     "7x10 interlaced image, 16-colour local table, rows fed in pass order"),
    ("extensions.gif", seed_extensions,
     "comment, plain text, empty 0x99 and application extensions (255-byte sub-block) before an image"),
    ("full-table.gif", seed_full_table,
     "96x64 noise at code size 8, table filled and 12-bit codes sent on without a clear code"),
    ("clear-after-4094.gif", seed_clear_after_4094,
     "96x64 noise at code size 8, clear code each time the table fills"),
    ("lzw-edges.gif", seed_lzw_edges,
     "nine images holding the decoder's edge vectors (KwKwK, end codes, bad codes, mid clear, extra sub-blocks, none)"),
    ("code-sizes.gif", seed_code_sizes,
     "images with minimum code sizes 1, 0, 12 and 255"),
    ("wide-indices.gif", seed_wide_indices,
     "indices up to 252 at code size 8 under a 2-colour screen table and no local table"),
    ("descriptor-bits.gif", seed_descriptor_bits,
     "reserved and sorted bits, size bits without a local table, 256-colour local table, image off screen"),
    ("huge-dimensions.gif", seed_huge_dimensions,
     "four 65535x65535 images in a hundred bytes, then a 2x2 image"),
    ("truncated.gif", seed_truncated,
     "animation.gif cut after two thirds, inside image data"),
    ("unknown-introducer.gif", seed_unknown_introducer,
     "an image, then introducer 0x42 and another image that reading never reaches"),
    ("after-trailer.gif", seed_after_trailer,
     "GIF87a, 2-colour local table, an image and bytes after the trailer"),
    ("zero-in-header.gif", seed_zero_in_header,
     "header GIF 00 8a: the header text is three characters long"),
    ("not-gif.gif", seed_not_gif,
     "lower-case gif89a signature: only the header is read"),
    ("zero-sizes.gif", seed_zero_sizes,
     "images of 0x5, 5x0 (with data) and 0x0 (no sub-blocks) on a 0x0 screen"),
    ("strings-across-rows.gif", seed_long_string_across_rows,
     "3x9 image of one colour, interlaced and not, so strings cross rows and passes"),
    ("long-strings-again.gif", seed_long_strings_again,
     "37x24 runs of 23 to 61 pixels in a repeating pattern, plain and interlaced: long strings sent again"),
]


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds")
    os.makedirs(out_dir, exist_ok=True)
    for name, build, recipe in SEEDS:
        data = build()
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(f"{name} ({len(data)} bytes): {recipe}")


if __name__ == "__main__":
    main()
