#!/usr/bin/env python3
# Makes the seed corpus: record streams of small FAT volumes, each after a
# byte of options (1 FAT32, 2 CRC records; the CRC check, 4, is left off).
import os, struct, zlib

here = os.path.dirname(os.path.abspath(__file__))
MAGIC = 0x012F18D8

def crc(data):
    return zlib.crc32(data)

def record(kind, data, sub=0):
    return struct.pack('<BBBBIH', kind, sub, 0, 0, MAGIC, len(data)) + data

def entry(name, attributes, cluster=0, size=0):
    e = bytearray(32)
    e[0:11] = name.encode()
    e[11] = attributes
    struct.pack_into('<H', e, 20, cluster >> 16)
    struct.pack_into('<H', e, 26, cluster & 0xFFFF)
    struct.pack_into('<I', e, 28, size)
    return bytes(e)

def dirent(e):
    return record(4, e + bytes(24))

def file(name, cluster, content):
    out = dirent(entry(name, 0x20, cluster, len(content)))
    pieces = [content[i:i + 32768] for i in range(0, len(content), 32768)] or [b'']
    for i, piece in enumerate(pieces):
        out += record(2, piece, 1 if i == len(pieces) - 1 else 0)
    value = crc(content)
    return out + record(3, struct.pack('<II', value, value) + bytes(12), 1)

def longname(text, count):
    chars = [ord(c) for c in text] + [0] + [0xFFFF] * (13 * count)
    out = b''
    for piece in range(count, 0, -1):
        e = bytearray(32)
        e[0] = piece | (0x40 if piece == count else 0)
        e[11] = 0x0F
        for i, at in enumerate((1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30)):
            struct.pack_into('<H', e, at, chars[(piece - 1) * 13 + i])
        out += dirent(bytes(e))
    return out

END = dirent(bytes(32))
boot = record(23, b'\xeb\x3c\x90' + bytes(507) + b'\x55\xaa')

def volume(fat32):
    s = boot
    s += dirent(entry('VOLUME     ', 0x08))
    s += file('HELLO   TXT', 3, b'hello, world\n')
    s += dirent(entry('EMPTY   DAT', 0x20, 0, 0))
    s += longname('A rather long name.txt', 2) + file('ARATHE~1TXT', 4, bytes(range(256)) * 200)
    s += dirent(entry('SUB        ', 0x10, 9))
    s += dirent(entry('.          ', 0x10, 9)) + dirent(entry('..         ', 0x10, 0))
    s += file('INNER   BIN', 10, b'\x00' * 1000) + END
    s += END
    if fat32:
        s += record(24, bytes(16384))
    return s + boot

os.makedirs(os.path.join(here, 'corpus'), exist_ok=True)
for name, options, stream in [('fat16', 2, volume(False)), ('fat32', 1 | 2, volume(True)),
                              ('crc-records-unannounced', 0, volume(False)),
                              ('skip-and-jump', 2, boot + struct.pack('<BBBBIH', 25, 0, 0, 0, 4, 0) + b'JUNK' + END + boot)]:
    with open(os.path.join(here, 'corpus', name), 'wb') as f:
        f.write(bytes([options]) + stream)
