#!/bin/sh
# Makes the seed corpus from VHD files written by qemu-img.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed() { python3 "$here/../Support/image-to-seed.py" "$work/$1" 512 "$here/corpus/$2"; }
truncate -s 3M "$work/disk.raw"
printf 'boot sector data' | dd of="$work/disk.raw" conv=notrunc status=none
printf 'second block data' | dd of="$work/disk.raw" bs=512 seek=5000 conv=notrunc status=none
qemu-img create -q -f vpc -o subformat=dynamic "$work/empty.vhd" 8M
qemu-img convert -f raw -O vpc -o subformat=dynamic "$work/disk.raw" "$work/dynamic.vhd"
qemu-img convert -f raw -O vpc -o subformat=fixed "$work/disk.raw" "$work/fixed.vhd"
qemu-img convert -f raw -O vpc -o subformat=dynamic,force_size "$work/disk.raw" "$work/forced.vhd"
seed empty.vhd dynamic-empty
seed dynamic.vhd dynamic-data
seed fixed.vhd fixed-data
seed forced.vhd dynamic-force-size
# Damaged files, their checksums set right, so that the reader goes past
# the checksum to the field that is wrong.
damage() { python3 - "$work/$1" "$work/$2" "$3" <<'END'
import struct, sys
src, dst, what = sys.argv[1], sys.argv[2], sys.argv[3]
b = bytearray(open(src, 'rb').read())
def checksum(at, size, field):
    b[at + field:at + field + 4] = b'\0\0\0\0'
    b[at + field:at + field + 4] = struct.pack('>I', ~sum(b[at:at + size]) & 0xFFFFFFFF)
f = len(b) - 512
if what == 'differencing':
    b[f + 60:f + 64] = struct.pack('>I', 4)
    b[512 + 64:512 + 80] = 'base.vhd'.encode('utf-16-be')
elif what == 'data-offset':
    b[f + 16:f + 24] = struct.pack('>Q', len(b))
elif what == 'table-entries':
    b[512 + 28:512 + 32] = struct.pack('>I', 1)
elif what == 'block-past-end':
    b[1536:1540] = struct.pack('>I', 0x100000)
checksum(f, 512, 64)
checksum(512, 1024, 36)
open(dst, 'wb').write(b)
END
}
damage dynamic.vhd differencing.vhd differencing
damage dynamic.vhd data-offset.vhd data-offset
damage dynamic.vhd table-entries.vhd table-entries
damage dynamic.vhd block-past-end.vhd block-past-end
seed differencing.vhd differencing-with-parent
seed data-offset.vhd damaged-data-offset
seed table-entries.vhd damaged-table-entries
seed block-past-end.vhd damaged-block-past-end
