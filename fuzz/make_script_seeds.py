#!/usr/bin/python3
"""Writes the seeds of the script target (fuzz/script_actions.cpp): short scripts, one a file.

Usage: python3 fuzz/make_script_seeds.py [OUTPUT_DIR]   (default: fuzz/script-seeds)

The numbers below are the target's: classes 0 FolderItem, 1 GIFKTZ, 2 GifPictureKTZ,
3 GifDataKTZ, 4 GifBlockKTZ, 5 GifScreenKTZ, 6 GifPaletteKTZ, 7 GifExtensionKTZ; members in the
order each class registers them; globals 0 GifStringToPictureKTZ, 1 GifStringToGifKTZ.
"""

import os
import sys

NEW, GET, SET, CALL, ASSIGN, GLOBAL, DROP, COPY = range(8)
FOLDERITEM, GIFKTZ, PICTURE, DATA, BLOCK, SCREEN, PALETTE, EXTENSION = range(8)
INT = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, -1: 5, -2: 6, -3: 7, -64: 8, 255: 13, 65535: 17}


def integer(v):
    return bytes([INT[v]]) if v in INT else bytes([0xF0]) + (v & 0xFFFFFFFF).to_bytes(4, "little")


def block_of(payload):  # a new memory block (or string) of these bytes
    return bytes([1, len(payload)]) + payload


def slot_object(pick=0):  # the pick-th slot holding an object of the wanted class
    return bytes([2 * pick + 1])


def memory_from_slot(pick=0):
    return bytes([3 * pick + 2])


def folder_item(n):  # 0 a.gif, 1 b.gif, 2 dump.txt, 3 a file in a missing folder, 4 the folder
    return bytes([3 * n + 1])


def builtin_gif(n):  # 0 a 2x2 GIF with a graphic control, 1 a three-frame animation
    return bytes([4 * n + 2])


def loaded_walk():
    """Loads the animation, walks to an image, renders it, clones, saves both and opens one."""
    s = bytes([GLOBAL, 1, 0]) + builtin_gif(1)                 # 0 = GifStringToGifKTZ(animation)
    s += bytes([CALL, 0, 0, 1]) + integer(2)                   # 1 = 0.Block(2)
    s += bytes([GET, 1, 2, 2])                                  # 2 = 1.Picture
    s += bytes([CALL, 2, 1, 3, CALL, 2, 2, 3])                  # MakePicture, MakeMask
    s += bytes([CALL, 2, 0, 3]) + integer(4)                   # 2.PixelData(4)
    s += bytes([CALL, 0, 6, 4])                                 # 4 = 0.Clone
    s += bytes([NEW, FOLDERITEM, 5, 0])                         # 5 = a.gif
    s += bytes([CALL, 5, 1, 6]) + slot_object(1)               # 5.SaveAsGIFKTZ(the clone)
    s += bytes([CALL, 5, 0, 6])                                 # 6 = 5.OpenAsGIFKTZ
    s += bytes([CALL, 6, 5, 7]) + folder_item(2)               # 6.Print(dump.txt)
    s += bytes([CALL, 6, 4, 7])                                 # MakeFirstPictureWithMask
    return s


def detached_build():
    """Builds a GIF from detached objects: screen, palette, an image, an extension; saves it."""
    s = bytes([NEW, GIFKTZ, 0, NEW, BLOCK, 1, NEW, PICTURE, 2])
    s += bytes([SET, 2, 2]) + integer(2) + bytes([SET, 2, 3]) + integer(2)      # Width, Height
    s += bytes([SET, 2, 9]) + block_of(b"\x00\x01\x01\x00")                     # Data
    s += bytes([NEW, PALETTE, 3, SET, 3, 0]) + integer(4)                       # Count 4
    s += bytes([ASSIGN, 3, 0]) + integer(1) + bytes([0xF0, 0x40, 0x80, 0xFF, 0])  # Value(1)
    s += bytes([SET, 2, 8]) + slot_object() + bytes([SET, 1, 2]) + slot_object()  # Palette, Picture
    s += bytes([CALL, 0, 1, 7]) + slot_object()                                 # Add(block)
    s += bytes([NEW, EXTENSION, 4, NEW, DATA, 5, SET, 5, 0]) + block_of(b"hi!")
    s += bytes([CALL, 4, 1, 7]) + slot_object() + bytes([SET, 4, 0]) + integer(255)
    s += bytes([NEW, BLOCK, 6, SET, 6, 1]) + slot_object() + bytes([CALL, 0, 1, 7]) + slot_object(1)
    s += bytes([NEW, SCREEN, 7, SET, 7, 0]) + integer(2) + bytes([SET, 0, 0]) + slot_object()
    s += bytes([NEW, FOLDERITEM, 1, 1, CALL, 1, 1, 3]) + slot_object()         # save to b.gif
    s += bytes([CALL, 1, 0, 2, CALL, 2, 2, 3])                                  # open, render
    s += bytes([CALL, 0, 6, 4, DROP, 0, CALL, 4, 5, 5]) + folder_item(2)       # clone, print
    return s


def negative_height():
    """A detached picture of Width 2, Height -1 over 6 bytes asked for row -2."""
    s = bytes([NEW, PICTURE, 0, SET, 0, 2]) + integer(2) + bytes([SET, 0, 3]) + integer(-1)
    s += bytes([SET, 0, 9]) + block_of(b"\x01\x02\x03\x04\x05\x06")
    s += bytes([CALL, 0, 0, 1]) + integer(-2)
    s += bytes([CALL, 0, 5, 2, CALL, 0, 4, 3])  # CopyData, Clone
    return s


SEEDS = [
    ("loaded-walk", loaded_walk),
    ("detached-build", detached_build),
]

# Written to script-regressions/ instead: each shows a fault that was fixed.
REGRESSIONS = [
    ("negative-height", negative_height),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "script-seeds")
    for folder, seeds in ((out, SEEDS), (os.path.join(here, "script-regressions"), REGRESSIONS)):
        os.makedirs(folder, exist_ok=True)
        for name, build in seeds:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(build())


if __name__ == "__main__":
    main()
