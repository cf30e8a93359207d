#!/bin/sh
# Seeds of the ext superblock reader: the 1024 superblock bytes (from byte
# 1024 of the volume) of filesystems mke2fs makes.
set -e
here=$(dirname "$0")/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$here"
make() {
    name=$1
    shift
    truncate -s 0 "$work/img"
    truncate -s 32M "$work/img"
    mke2fs -q -F "$@" "$work/img"
    dd if="$work/img" of="$here/$name" bs=1024 skip=1 count=1 status=none
}
make ext2 -t ext2 -L seed-ext2
make ext3 -t ext3 -L seed-ext3
make ext4 -t ext4 -L seed-ext4
make ext4-1k -t ext4 -b 1024
make ext2-rev0 -t ext2 -r 0
make ext4-64bit-csum -t ext4 -O 64bit,metadata_csum,inline_data
