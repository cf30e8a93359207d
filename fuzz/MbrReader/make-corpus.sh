#!/bin/sh
# Makes the seed corpus from MBR disks laid out by sfdisk.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed() { python3 "$here/../Support/image-to-seed.py" "$work/$1.img" 512 "$here/corpus/$1"; }
mkdisk() { truncate -s "$2" "$work/$1.img"; sfdisk -q "$work/$1.img"; seed "$1"; }

printf 'label: dos\nlabel-id: 0x1a2b3c4d\n2048,4096,7,*\n6144,4096,83\n' | mkdisk primaries 8M
printf 'label: dos\n2048,2048,c\n4096,,5\n,2048,83\n,2048,7\n,2048,b\n,,82\n' | mkdisk logical-chain 16M
printf 'label: dos\n2048,2048,6\n4096,2048,ef\n6144,,f\n,4096,83\n,,83\n' | mkdisk lba-extended 16M
printf 'label: dos\n' | mkdisk empty-table 4M
printf 'label: dos\n1,2047,ee\n' | mkdisk protective 4M
# Entry 2 patched (sfdisk writes neither): over the end of entry 1, and
# past the end of the disk; CHS fields left to the LBA ones.
patched() {
    truncate -s 8M "$work/$1.img"
    printf 'label: dos\nlabel-id: 0x1a2b3c4d\n2048,4096,7\n8192,4096,83\n' | sfdisk -q "$work/$1.img"
    python3 - "$work/$1.img" "$2" "$3" <<'PY'
import struct, sys
with open(sys.argv[1], 'r+b') as f:
    f.seek(446 + 16 + 1)
    f.write(bytes([0xFE, 0xFF, 0xFF, 0x83, 0xFE, 0xFF, 0xFF]) + struct.pack('<II', int(sys.argv[2]), int(sys.argv[3])))
PY
    seed "$1"
}
patched overlapping 4096 8192
patched past-the-end 40000 4096
