#!/bin/sh
# Makes the seed corpus from GPT disks laid out by sgdisk (4096-byte blocks
# through a loop device when one can be had).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
loop=
cleanup() { [ -n "$loop" ] && losetup -d "$loop"; rm -rf "$work"; }
trap cleanup EXIT
seed() { python3 "$here/../Support/image-to-seed.py" "$work/$1.img" "$2" "$here/corpus/$1"; }

truncate -s 8M "$work/basic.img"
sgdisk -U 11111111-2222-3333-4444-555555555555 -n 1:2048:+1M -t 1:ef00 -c 1:EFI \
    -n 2:0:+2M -t 2:0700 -c 2:data -n 3:0:0 -t 3:8300 "$work/basic.img" >/dev/null
seed basic 512

# Copies of basic with blocks written over: the primary header, the primary
# entries, the backup (header and entries) or both copies; and hybrid MBRs
# whose protective entry comes second, one of them with its primary header
# written over.
overwrite() { head -c $(($3 * 512)) /dev/zero | tr '\000' '\125' |
    dd of="$work/$1.img" bs=512 seek="$2" conv=notrunc status=none; }
damaged() { name=$1; shift; cp "$work/basic.img" "$work/$name.img"
    while [ $# -gt 0 ]; do overwrite "$name" "$1" "$2"; shift 2; done; seed "$name" 512; }
damaged primary-header-damaged 1 1
damaged primary-entries-damaged 2 32
damaged backup-damaged 16351 33
damaged both-damaged 1 33 16351 33
cp "$work/basic.img" "$work/hybrid-second.img"
sgdisk -h 1:EE "$work/hybrid-second.img" >/dev/null
seed hybrid-second 512
cp "$work/hybrid-second.img" "$work/hybrid-second-primary-damaged.img"
overwrite hybrid-second-primary-damaged 1 1
seed hybrid-second-primary-damaged 512

truncate -s 4M "$work/entries-64.img"
sgdisk -S 64 -n 1:0:+1M -t 1:8200 "$work/entries-64.img" >/dev/null
seed entries-64 512

truncate -s 4M "$work/last-usable.img"
sgdisk -n 1:34:0 -t 1:8e00 "$work/last-usable.img" >/dev/null
seed last-usable 512

if loop=$(losetup -f --show -b 4096 "$work/basic.img" 2>/dev/null); then
    truncate -s 16M "$work/sector-4096.img"
    losetup -d "$loop"
    loop=$(losetup -f --show -b 4096 "$work/sector-4096.img")
    sgdisk -n 1:0:+4M -t 1:0700 -n 2:0:0 -t 2:8300 "$loop" >/dev/null
    sync
    losetup -d "$loop"
    loop=
    seed sector-4096 4096
fi
