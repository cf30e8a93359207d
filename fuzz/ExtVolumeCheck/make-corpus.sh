#!/bin/sh
# Seeds of the ext volume check: sparse images (Support/image-to-seed.py,
# 512-byte blocks) of small filesystems mke2fs makes, sound and with the
# superblock or a group descriptor damaged by debugfs, or with an inode the
# checker passes but the file copy does not take.
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/corpus" "$work/tree/dir"
echo text > "$work/tree/small"
head -c 20000 /dev/zero | tr '\0' 'a' > "$work/tree/dir/file"
make() {
    name=$1
    damage=$2
    shift 2
    truncate -s 0 "$work/img"
    truncate -s 4M "$work/img"
    PATH=/usr/sbin:/sbin:$PATH mke2fs -q -F "$@" -d "$work/tree" "$work/img"
    if [ -n "$damage" ]; then
        PATH=/usr/sbin:/sbin:$PATH debugfs -w -R "$damage" "$work/img" > /dev/null 2>&1
    fi
    python3 "$here/../Support/image-to-seed.py" "$work/img" 512 "$here/corpus/$name"
}
make ext2-1k "" -t ext2 -b 1024 -I 128
make ext3-1k "" -t ext3 -b 1024 -J size=1
make ext4-4k "" -t ext4 -b 4096 -O ^has_journal -N 64
make ext4-flex "" -t ext4 -b 1024 -g 1024 -G 4 -O ^has_journal
make no-blocks-per-group "ssv blocks_per_group 0" -t ext4 -b 1024 -O ^has_journal
make blocks-beyond "ssv blocks_count 100000000" -t ext2 -b 1024
make inode-size "ssv inode_size 100" -t ext4 -b 1024 -O ^has_journal
make table-on-descriptors "set_bg 1 inode_table 3" -t ext2 -b 1024 -g 1024
make bitmap-outside "set_bg 0 block_bitmap 99999" -t ext4 -b 4096 -O ^has_journal
make inode-size-zero "ssv inode_size 0" -t ext2 -b 1024 -I 256 -g 1024
make value-inode-flag "sif /small flags 0x200000" -t ext2 -b 1024 -I 256
# The small ones of e2fsprogs' test volumes, where they are at hand.
sh "$here/../Support/ext-real-volume-seeds.sh" "$here/corpus"
