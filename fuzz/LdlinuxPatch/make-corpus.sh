#!/usr/bin/env bash
# Seeds of LdlinuxPatchFuzz: u64 first sector, u16 sector count, the file's
# first data. A table-layout file (20 sectors) and the start of the
# LDLINUX.SYS and boot sector that syslinux --install (6.04) writes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$here/corpus/table-layout" <<'PY'
import struct, sys
data = bytearray((i * 7 + 3) & 0xFF for i in range(2048))
data[32:36] = struct.pack('<I', 0x3EB202FE)
data[44:48] = struct.pack('<I', 0x0BADF00D)
for j in range(64):
    data[48 + 4 * j:52 + 4 * j] = struct.pack('<I', 901 + j)
open(sys.argv[1], 'wb').write(struct.pack('<QH', 12345, 20) + data)
PY
truncate -s 32M "$work/fat.img"
mkfs.fat -F 16 "$work/fat.img" >/dev/null
syslinux --install "$work/fat.img"
mcopy -n -i "$work/fat.img" ::/LDLINUX.SYS "$work/ldlinux.sys"
python3 - "$work/ldlinux.sys" "$work/fat.img" "$here/corpus" <<'PY'
import struct, sys
sys_file = open(sys.argv[1], 'rb').read()
boot = open(sys.argv[2], 'rb').read(512)
open(sys.argv[3] + '/syslinux-6.04', 'wb').write(struct.pack('<QH', 500, (len(sys_file) + 511) // 512) + sys_file[:2048])
open(sys.argv[3] + '/syslinux-6.04-60-sectors', 'wb').write(struct.pack('<QH', 500, 60) + sys_file[:2048])
open(sys.argv[3] + '/syslinux-6.04-boot-sector', 'wb').write(struct.pack('<QH', 500, 1) + boot)
PY
