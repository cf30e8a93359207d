#!/usr/bin/env python3
# Makes the seed corpus: the sectors that are not zero of small volumes
# mkfs.fat lays out and mtools fill, each as a u32 sector number and its
# 512 bytes.
import os
import struct
import subprocess
import tempfile

here = os.path.dirname(os.path.abspath(__file__))


def seed(name, megabytes, *options):
    with tempfile.TemporaryDirectory() as work:
        image = os.path.join(work, "v.img")
        with open(image, "wb") as f:
            f.truncate(megabytes << 20)
        subprocess.run(["mkfs.fat", *options, image], check=True, capture_output=True)
        small = os.path.join(work, "small.txt")
        with open(small, "wb") as f:
            f.write(b"hello\n" * 300)
        run = lambda *a: subprocess.run(["mtools", "-c", *a], check=True, capture_output=True,
                                        env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        run("mmd", "-i", image, "::/Sub", "::/Sub/Deeper")
        run("mcopy", "-i", image, small, "::/small.txt")
        run("mcopy", "-i", image, small, "::/Sub/A long file name.txt")
        run("mcopy", "-i", image, small, "::/Sub/Deeper/NESTED.TXT")
        out = bytearray()
        with open(image, "rb") as f:
            number = 0
            while True:
                sector = f.read(512)
                if not sector:
                    break
                if any(sector):
                    out += struct.pack("<I", number) + sector
                number += 1
        with open(os.path.join(here, "corpus", name), "wb") as f:
            f.write(out)


seed("fat12", 1, "-F", "12", "-n", "TWELVE")
seed("fat16", 4, "-F", "16", "-s", "1", "-n", "SIXTEEN")
seed("fat32", 40, "-F", "32", "-s", "1", "-n", "THIRTYTWO")
seed("fat12-4096", 2, "-F", "12", "-S", "4096", "-s", "1", "-n", "BIGSECTORS")
seed("fat16-1024", 8, "-F", "16", "-S", "1024", "-s", "1", "-n", "KILOSECTOR")
