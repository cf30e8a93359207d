#!/usr/bin/env python3
# Turns a disk image into a seed of the disk-structure fuzz targets (the
# sparse image of Support/SparseDiskImage.h): every block that is not all
# zeros becomes one record.
#   image-to-seed.py <image> <block size 512|4096> <seed>
import struct
import sys

image, block_size, seed = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(image, 'rb') as f:
    data = f.read()
count = len(data) // block_size
out = bytearray([1 if block_size == 4096 else 0]) + struct.pack('<Q', count)
for block in range(count):
    chunk = data[block * block_size:(block + 1) * block_size]
    if any(chunk):
        out += struct.pack('<Q', block) + chunk
with open(seed, 'wb') as f:
    f.write(out)
