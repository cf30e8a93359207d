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
