#!/bin/sh
# Seeds of the XFS reader: sparse images (Support/SparseDiskImage.h, 512-byte
# blocks) of small filesystems mkfs.xfs makes, holding the superblock, each
# group's AGF and its free-space tree root; every other block reads as zeros.
set -e
here=$(dirname "$0")/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$here"
export TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1
make() {
    name=$1
    shift
    truncate -s 0 "$work/img"
    truncate -s 64M "$work/img"
    mkfs.xfs -q -f "$@" "$work/img"
    python3 - "$work/img" "$here/$name" <<'PY'
import struct, subprocess, sys
image, seed = sys.argv[1], sys.argv[2]
def field(*commands):
    out = subprocess.run(['xfs_db', '-r'] + [a for c in commands for a in ('-c', c)] + [image],
                         capture_output=True, text=True, check=True).stdout
    return int(out.split('=')[1].split()[0], 0)
bs, agblocks, agcount, sect = (field('sb 0', 'p ' + f) for f in ('blocksize', 'agblocks', 'agcount', 'sectsize'))
data = open(image, 'rb').read()
sectors = {0}
for ag in range(agcount):
    start = ag * agblocks * bs // 512
    sectors.add(start + sect // 512)
    root = field('agf %d' % ag, 'p bnoroot')
    first = start + root * bs // 512
    sectors.update(range(first, first + bs // 512))
out = bytearray([0]) + struct.pack('<Q', len(data) // 512)
for s in sorted(sectors):
    out += struct.pack('<Q', s) + data[s * 512:(s + 1) * 512]
open(seed, 'wb').write(out)
PY
}
make v5-4groups -d agcount=4
make v4-2groups -m crc=0 -d agcount=2
make v5-1k-blocks -b size=1024 -d agcount=4
make v4-512-blocks -m crc=0 -b size=512 -d agcount=2
# Damaged superblocks: fields of the first seed's superblock (its first
# record, at 17) overwritten, big-endian.
damage() {
    name=$1
    shift
    python3 - "$here/v5-4groups" "$here/$name" "$@" <<'PY'
import struct, sys
seed = bytearray(open(sys.argv[1], 'rb').read())
for change in sys.argv[3:]:
    offset, size, value = (int(v, 0) for v in change.split(':'))
    seed[17 + offset:17 + offset + size] = value.to_bytes(size, 'big')
open(sys.argv[2], 'wb').write(seed)
PY
}
damage sb-agcount-0 88:4:0
damage sb-agcount-huge 88:4:0xFFFFFFFF
damage sb-agblocks-0 84:4:0
damage sb-blocksize-wrong 4:4:2048
damage sb-sectsize-wrong 102:2:4096
damage sb-agblklog-wrong 124:1:3
damage sb-dblocks-beyond 8:8:0x100000000
