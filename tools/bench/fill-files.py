#!/usr/bin/env python3
"""Fills a folder with files for the bench scripts, half random bytes and
half text (so that compression has something to do), 500 to a subfolder.

  fill-files.py FOLDER BYTES          a mix: a fifth of the bytes in files of
                                      1-16 KiB, two fifths in files of
                                      64 KiB-1 MiB, the rest in 8-64 MiB
  fill-files.py FOLDER BYTES COUNT    COUNT files of BYTES / COUNT each

Prints the number of files made."""
import os
import random
import sys

root, total = sys.argv[1], int(sys.argv[2])
count = int(sys.argv[3]) if len(sys.argv) > 3 else 0
rng = random.Random(7)
noise = os.urandom(8 << 20)
line = b"line %d of a text file with some words in it, and a few more\n"
text = b"".join(line % i for i in range(140000))[: 8 << 20]
made = 0


def write(size):
    global made
    folder = os.path.join(root, "d%04d" % (made // 500))
    if made % 500 == 0:
        os.makedirs(folder, exist_ok=True)
    source = noise if made % 2 == 0 else text
    start = (made * 7919) % (len(source) - min(size, len(source)) + 1)
    with open(os.path.join(folder, "f%06d" % made), "wb") as f:
        left = size
        while left > 0:
            piece = source[start : start + left]
            f.write(piece)
            left -= len(piece)
            start = 0
    made += 1


os.makedirs(root, exist_ok=True)
if count > 0:
    size, extra = divmod(total, count)
    for i in range(count):
        write(size + (1 if i < extra else 0))
else:
    for share, low, high in ((0.2, 1 << 10, 16 << 10), (0.4, 64 << 10, 1 << 20), (0.4, 8 << 20, 64 << 20)):
        left = int(total * share)
        while left > 0:
            size = min(left, rng.randrange(low, high))
            write(size)
            left -= size
print(made)
