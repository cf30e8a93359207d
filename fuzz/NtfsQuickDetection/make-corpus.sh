#!/bin/sh
# Seeds of NTFS quick detection: the boot sector and the first FILE records
# of small volumes mkntfs makes (sparse images, Support/SparseDiskImage.h),
# and damaged copies of them.
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/corpus"
make() {
    name=$1
    damage=$2
    shift 2
    truncate -s 0 "$work/img"
    truncate -s 8M "$work/img"
    PATH=/usr/sbin:/sbin:$PATH mkntfs -f -Q -F -q "$@" "$work/img" > /dev/null 2>&1
    python3 - "$work/img" "$here/corpus/$name" "$damage" <<'PY'
import struct, sys
image, seed, damage = sys.argv[1], sys.argv[2], sys.argv[3]
data = bytearray(open(image, 'rb').read())
sector = struct.unpack_from('<H', data, 11)[0]
cluster = sector * data[13]
mft = struct.unpack_from('<Q', data, 48)[0] * cluster
code = struct.unpack_from('<b', data, 64)[0]
record = 1 << -code if code < 0 else code * cluster
volume = mft + 3 * record
if damage == 'no-label':
    at = struct.unpack_from('<H', data, volume + 20)[0]
    while struct.unpack_from('<I', data, volume + at)[0] != 0x60:
        at += struct.unpack_from('<I', data, volume + at + 4)[0]
    struct.pack_into('<I', data, volume + at, 0x61)
elif damage == 'dirty-3.2':
    at = struct.unpack_from('<H', data, volume + 20)[0]
    while struct.unpack_from('<I', data, volume + at)[0] != 0x70:
        at += struct.unpack_from('<I', data, volume + at + 4)[0]
    value = volume + at + struct.unpack_from('<H', data, volume + at + 20)[0]
    data[value + 8:value + 11] = bytes([3, 2, 1])
elif damage == 'bad-sequence':
    data[volume + 510] ^= 0xFF
count = len(data) // sector
out = bytearray([1 if sector == 4096 else 0]) + struct.pack('<Q', count)
for first in list(range(0, 1)) + list(range(mft // sector, (mft + 8 * record) // sector)):
    out += struct.pack('<Q', first) + data[first * sector:(first + 1) * sector]
open(seed, 'wb').write(out)
PY
}
make mkntfs-labelled "" -L Seed
make mkntfs-4096 "" -s 4096 -L Big
make no-label no-label
make dirty-3.2 dirty-3.2 -L Dirty
make bad-sequence bad-sequence
