#!/usr/bin/env python3
# Seeds of the undo-log reader: logs in the byte format the engine writes
# (a 60-byte header, actions with 32-byte heads), intact and damaged.
import os
import struct
import zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def check(data):
    return (~zlib.crc32(data)) & 0xFFFFFFFF


def header(count, used, code=103, sector=2048, a=0x1122334455667788, b=0x0102030405060708, bps=512):
    head = struct.pack("<QQII", count, used, code, 0) + struct.pack("<qqqq", sector, a, b, bps)
    return head + struct.pack("<I", check(head))


def action(seq, key, data):
    head = struct.pack("<QQQ", key, seq, len(data))
    return head + struct.pack("<II", check(head), check(data)) + data


def log(actions):
    body = b"".join(action(i, key, data) for i, (key, data) in enumerate(actions))
    return header(len(actions), 60 + len(body)) + body


def write(name, data):
    with open(os.path.join(here, name), "wb") as out:
        out.write(data)


os.makedirs(here, exist_ok=True)
two = log([(63, bytes([0xAA]) * 512), (64, bytes(range(256)) * 2)])
write("empty", log([]))
write("two-actions", two)
write("three-small", log([(1, b"a"), (2, b""), (3, b"xyz" * 10)]))
damaged = bytearray(two)
damaged[60 + 544 + 3] ^= 1
write("damaged-head", bytes(damaged))
damaged = bytearray(two)
damaged[60 + 544 + 40] ^= 1
write("damaged-data", bytes(damaged))
write("truncated", two[:700])
