#!/bin/sh
# Seeds of the NTFS mount: small volumes mkntfs makes, filled by ntfscp,
# every sector that is neither all zeros nor all 0xFF (the emptied
# $LogFile; sparse images, Support/SparseDiskImage.h), and a damaged copy.
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/corpus"
printf 'hello, mount' > "$work/small"
head -c 9000 /dev/zero | tr '\0' 'n' > "$work/large"
make() {
    name=$1
    damage=$2
    shift 2
    truncate -s 0 "$work/img"
    truncate -s 4M "$work/img"
    PATH=/usr/sbin:/sbin:$PATH mkntfs -f -Q -F -q "$@" "$work/img" > /dev/null 2>&1
    ntfscp -q "$work/img" "$work/small" /small.txt
    ntfscp -q "$work/img" "$work/large" "/Large File.bin"
    python3 - "$work/img" "$here/corpus/$name" "$damage" <<'PY'
import struct, sys
image, seed, damage = sys.argv[1], sys.argv[2], sys.argv[3]
data = bytearray(open(image, 'rb').read())
sector = struct.unpack_from('<H', data, 11)[0]
cluster = sector * data[13]
mft = struct.unpack_from('<Q', data, 48)[0] * cluster
code = struct.unpack_from('<b', data, 64)[0]
record = 1 << -code if code < 0 else code * cluster
if damage == 'root-index':
    # The root directory's $INDEX_ROOT entries: their lengths scrambled.
    root = mft + 5 * record
    at = struct.unpack_from('<H', data, root + 20)[0]
    while struct.unpack_from('<I', data, root + at)[0] != 0x90:
        at += struct.unpack_from('<I', data, root + at + 4)[0]
    value = root + at + struct.unpack_from('<H', data, root + at + 20)[0]
    data[value + 16 + 16 + 8] ^= 0x5A
count = len(data) // sector
out = bytearray([1 if sector == 4096 else 0]) + struct.pack('<Q', count)
for first in range(count):
    piece = data[first * sector:(first + 1) * sector]
    if any(piece) and piece != b'\xff' * sector:
        out += struct.pack('<Q', first) + piece
open(seed, 'wb').write(out)
PY
}
make mkntfs-files ""
make root-index root-index -L Seed
