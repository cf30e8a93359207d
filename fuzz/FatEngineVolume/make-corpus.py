#!/usr/bin/env python3
# Makes the damaged seeds from the FAT volume walk's seeds (copied here as
# they are): a FAT with a cycle, two files cross-linked, a link past the data
# area, a long name whose checksum is wrong, and a boot sector whose FATs
# overflow the volume. Each seed is a list of 512-byte pieces, a u32 number
# and its bytes.
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def load(name):
    data = open(os.path.join(here, name), "rb").read()
    pieces = {}
    for at in range(0, len(data) - 515, 516):
        pieces[struct.unpack_from("<I", data, at)[0]] = bytearray(data[at + 4:at + 516])
    return pieces


def save(name, pieces):
    with open(os.path.join(here, name), "wb") as f:
        for number in sorted(pieces):
            f.write(struct.pack("<I", number) + bytes(pieces[number]))


def piece(pieces, number):
    return pieces.setdefault(number, bytearray(512))


def fat12_link(pieces, cluster, value):
    boot = pieces[0]
    reserved, fats, per_fat = struct.unpack_from("<H", boot, 14)[0], boot[16], struct.unpack_from("<H", boot, 22)[0]
    for copy in range(fats):
        at = (reserved + copy * per_fat) * 512 + cluster + cluster // 2
        for byte in (at, at + 1):
            piece(pieces, byte // 512)
        low, high = pieces[at // 512], pieces[(at + 1) // 512]
        word = low[at % 512] | (high[(at + 1) % 512] << 8)
        word = (word & 0x000F) | (value << 4) if cluster & 1 else (word & 0xF000) | value
        low[at % 512], high[(at + 1) % 512] = word & 0xFF, word >> 8


def root_records(pieces):
    boot = pieces[0]
    reserved, fats, per_fat = struct.unpack_from("<H", boot, 14)[0], boot[16], struct.unpack_from("<H", boot, 22)[0]
    return reserved + fats * per_fat


for name, edit in [
    ("fat12-cycle", lambda p: (fat12_link(p, 2, 3), fat12_link(p, 3, 2))),
    ("fat12-crosslink", lambda p: (fat12_link(p, 4, 3), fat12_link(p, 5, 3))),
    ("fat12-past-end", lambda p: fat12_link(p, 3, 0xFF0)),
    ("fat12-lfn-checksum", lambda p: p[root_records(p)].__setitem__(13, p[root_records(p)][13] ^ 0xFF)),
    ("fat12-fats-overflow", lambda p: p[0].__setitem__(slice(22, 24), b"\xff\xff")),
]:
    pieces = load("fat12")
    edit(pieces)
    save(name, pieces)
