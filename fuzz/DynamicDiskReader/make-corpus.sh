#!/bin/sh
# Makes the seed corpus: MBR and GPT dynamic disks laid out by sfdisk and
# sgdisk, with a private header and a table of contents written in.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed() { python3 "$here/../Support/image-to-seed.py" "$work/$1.img" 512 "$here/corpus/$1"; }

# ldm <image> <header block> <data start> <data size> <database start> <database size>
ldm() {
    python3 - "$@" <<'PY'
import struct, sys
image, header, ds, dn, bs, bn = sys.argv[1], *map(int, sys.argv[2:])
def signed(magic, block):
    block[0:8] = magic
    block[8:12] = b'\0' * 4
    block[8:12] = struct.pack('>I', sum(block) & 0xffffffff)
    return block
h = bytearray(512)
h[0x30:0x30 + 36] = b'0d5e2b2a-2b42-11e3-8d43-000c29d8a4f1'
h[0x10f:0x113] = struct.pack('>I', 1)
h[0x11b:0x143] = struct.pack('>QQQQQ', ds, dn, bs, bn, 2)
with open(image, 'r+b') as f:
    f.seek(header * 512); f.write(signed(b'PRIVHEAD', h))
    f.seek((bs + 1) * 512); f.write(signed(b'TOCBLOCK', bytearray(512)))
PY
}

truncate -s 16M "$work/mbr.img"
printf 'label: dos\n63,,42\n' | sfdisk -q "$work/mbr.img"
ldm "$work/mbr.img" 6 63 30657 30720 2048
seed mbr

truncate -s 16M "$work/gpt.img"
sgdisk -o -n 1:34:2081 -t 1:4201 -n 2:4096:+8M -t 2:4200 "$work/gpt.img" >/dev/null
ldm "$work/gpt.img" 2081 4096 16384 34 2048
seed gpt

truncate -s 16M "$work/outside.img"
printf 'label: dos\n63,,42\n' | sfdisk -q "$work/outside.img"
ldm "$work/outside.img" 6 63 99999999 0 18446744073709551615
seed outside
