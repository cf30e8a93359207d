#!/bin/sh
# Seeds of the ext walkers: sparse images (Support/image-to-seed.py, 512-byte
# blocks) of small filesystems mke2fs makes from a tree with files, a hole,
# symbolic links, a hard link and a fragmented file.
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/corpus" "$work/tree/dir/sub"
echo text > "$work/tree/small"
head -c 20000 /dev/zero | tr '\0' 'a' > "$work/tree/dir/file"
truncate -s 300K "$work/tree/hole"
ln -s small "$work/tree/short-link"
ln -s "$(printf 'x%.0s' $(seq 1 80))" "$work/tree/long-link"
ln "$work/tree/small" "$work/tree/dir/sub/hard"
for i in $(seq 0 11); do head -c 1024 /dev/zero | tr '\0' "$i" > "$work/tree/dir/f$i"; done
make() {
    name=$1
    shift
    truncate -s 0 "$work/img"
    truncate -s 4M "$work/img"
    PATH=/usr/sbin:/sbin:$PATH mke2fs -q -F "$@" -d "$work/tree" "$work/img"
    printf 'rm /dir/f1\nrm /dir/f3\nrm /dir/f5\nrm /dir/f7\nwrite %s /fragmented\n' "$work/tree/dir/file" > "$work/cmd"
    PATH=/usr/sbin:/sbin:$PATH debugfs -w -f "$work/cmd" "$work/img" > /dev/null 2>&1
    python3 "$here/../Support/image-to-seed.py" "$work/img" 512 "$here/corpus/$name"
}
make ext2-1k -t ext2 -b 1024 -I 128
make ext3-1k -t ext3 -b 1024 -J size=1
make ext4-1k -t ext4 -b 1024 -O ^has_journal
make ext4-4k -t ext4 -b 4096 -O ^has_journal -N 64
# The small ones of e2fsprogs' test volumes, where they are at hand.
sh "$here/../Support/ext-real-volume-seeds.sh" "$here/corpus"
