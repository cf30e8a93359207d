#!/bin/sh
# Seeds of the XFS restore: partition streams of small filesystems as the
# capture writes them (byte 0 is the target's choice of destination).
set -e
here=$(dirname "$0")/corpus
mkdir -p "$here"
python3 - "$here" <<'PY'
import struct, sys
here = sys.argv[1]
def record(kind, data, sub=0):
    return bytes([kind, sub, 0, 0]) + struct.pack('<IH', 0x012F18D8, len(data)) + data
# A CRC record of the writers that mark the header (its value is not the
# data's: the seed reaches the comparison).
def crc(sub, value=0x12345678):
    return record(3, struct.pack('<II', value, value) + bytes(12), sub)
def stream(choice, block, groups, per_group, total, runs, boot=False, short=None, crcs=False):
    out = bytearray([choice])
    out += record(45, struct.pack('<iIIIQ', -15, groups, per_group, block, total), 1 if crcs else 0)
    if crcs:
        out += crc(45)
    for first, count in runs:
        out += record(47, struct.pack('<iIQQ', -14, 0, first, count))
        for i in range(count):
            out += bytes([(first + i) & 0xFF]) * block
        if crcs:
            out += crc(47)
    if short:
        first, count = short
        out += record(46, struct.pack('<III', 0, first, count))
        out += b'\x5a' * (block * count)
    out += bytes(10)
    if boot:
        out += record(6, struct.pack('<iII', -13, 0, 0))
        # A track cut short: the whole one is a MiB.
        out += bytes(range(256)) * 8
    return bytes(out)
seeds = {
    'one-group': stream(0, 4096, 1, 256, 256, [(0, 4), (10, 2), (250, 6)]),
    'two-groups-1k': stream(0, 1024, 2, 512, 1024, [(0, 3), (515, 5)]),
    'short-run-4k-sectors': stream(1, 4096, 1, 256, 256, [(0, 1)], short=(7, 2)),
    'check-bootable': stream(6, 512, 4, 512, 2048, [(0, 2), (1500, 1)], boot=True),
    'bootable': stream(4, 512, 1, 2048, 2048, [(0, 1)], boot=True),
    'crc-records': stream(0, 4096, 1, 256, 256, [(0, 2), (9, 1)], crcs=True),
}
for name, data in seeds.items():
    open(here + '/' + name, 'wb').write(data)
PY
