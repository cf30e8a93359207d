#!/bin/sh
# Makes the seed corpus from VMDK files written by qemu-img.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed() { python3 "$here/../Support/image-to-seed.py" "$work/$1" 512 "$here/corpus/$2"; }
truncate -s 3M "$work/disk.raw"
printf 'boot sector data' | dd of="$work/disk.raw" conv=notrunc status=none
printf 'second grain data' | dd of="$work/disk.raw" bs=512 seek=5000 conv=notrunc status=none
qemu-img create -q -f vmdk "$work/empty.vmdk" 8M
qemu-img convert -f raw -O vmdk -o subformat=monolithicSparse "$work/disk.raw" "$work/sparse.vmdk"
qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat "$work/disk.raw" "$work/flat.vmdk"
qemu-img convert -f raw -O vmdk -o subformat=twoGbMaxExtentSparse "$work/disk.raw" "$work/split.vmdk"
seed empty.vmdk sparse-empty
seed sparse.vmdk sparse-data
# A descriptor file is shorter than a sector: pad it for the seed.
truncate -s 1024 "$work/flat.vmdk"
seed flat.vmdk flat-descriptor
seed split-s001.vmdk split-extent
