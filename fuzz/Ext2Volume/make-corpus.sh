#!/bin/sh
# Seeds of the ext2/ext3 engine: sparse images (Support/image-to-seed.py,
# 512-byte blocks) of small volumes mke2fs makes from a tree with files, a
# hole, links and a deep folder, and damaged copies of them.
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/corpus" "$work/tree/dir/sub/deeper"
echo text > "$work/tree/small"
head -c 20000 /dev/zero | tr '\0' 'a' > "$work/tree/dir/file"
head -c 40000 /dev/zero | tr '\0' 'b' > "$work/tree/big"
truncate -s 300K "$work/tree/hole"
ln -s small "$work/tree/short-link"
ln -s "$(printf 'x%.0s' $(seq 1 80))" "$work/tree/long-link"
echo bottom > "$work/tree/dir/sub/deeper/bottom"
make() {
    name=$1
    change=$2
    shift 2
    truncate -s 0 "$work/img"
    truncate -s 4M "$work/img"
    PATH=/usr/sbin:/sbin:$PATH mke2fs -q -F "$@" -d "$work/tree" "$work/img"
    if [ -n "$change" ]; then
        PATH=/usr/sbin:/sbin:$PATH debugfs -w -R "$change" "$work/img" > /dev/null 2>&1
    fi
    python3 "$here/../Support/image-to-seed.py" "$work/img" 512 "$here/corpus/$name"
}
make ext2-1k "" -t ext2 -b 1024 -I 128
make ext3-1k "" -t ext3 -b 1024 -J size=1
make ext2-4k "" -t ext2 -b 4096 -N 64
make ext2-loop "link / dir/sub/loop" -t ext2 -b 1024 -I 128
make ext2-indirect-outside "sif /big block[IND] 99999999" -t ext2 -b 1024 -I 128
make ext2-unclean "ssv state 0" -t ext2 -b 1024 -I 128
make ext2-shared-block "sif /small block[0] 162" -t ext2 -b 1024 -I 128
make ext2-block-in-superblock "sif /dir/file block[1] 1" -t ext2 -b 1024 -I 128
