#!/bin/sh
# Seeds of the ext record stream: a byte of choices, then the records of one
# small partition (ext2, ext4 of 1 and 4 KiB blocks, swap) as the built program captures it
# uncompressed, cut from the first record (27 or 33) to the end record.
# Usage: make-corpus.sh path/to/tovra
set -e
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH=/usr/sbin:/sbin:$PATH
mkdir -p "$here/corpus" "$work/tree/dir/sub"
echo text > "$work/tree/small"
head -c 9000 /dev/zero | tr '\0' 'a' > "$work/tree/dir/file"
dd if=/dev/zero of="$work/tree/hole" bs=1024 count=1 seek=40 status=none
ln -s small "$work/tree/short-link"
ln -s "$(printf 'x%.0s' $(seq 1 80))" "$work/tree/long-link"
ln "$work/tree/dir/file" "$work/tree/dir/sub/hard"
capture() {
    name=$1
    choice=$2
    shift 2
    truncate -s 0 "$work/disk"
    truncate -s 5M "$work/disk"
    printf 'label: dos\nstart=2048, size=8192, type=%s\n' "$type" | sfdisk -q "$work/disk"
    truncate -s 0 "$work/part"
    truncate -s 4M "$work/part"
    "$@" "$work/part" 2>/dev/null
    dd if="$work/part" of="$work/disk" bs=512 seek=2048 conv=notrunc status=none
    printf 'disk 0 "%s"\nvolume C: dir="%s"\n' "$work/disk" "$work" > "$work/machine.txt"
    rm -f "$work/w.tov"
    (cd "$work" && TOVRA_MACHINE="$work/machine.txt" "$program" -batch -clone,mode=create,src=1,dst='C:\w.tov' > /dev/null)
    python3 - "$work/w.tov" "$choice" "$here/corpus/$name" <<'PY'
import struct, sys
image = open(sys.argv[1], 'rb').read()
magic = struct.pack('<I', 0x012F18D8)
at = image.find(magic)
while at >= 4 and image[at - 4] not in (27, 33):
    at = image.find(magic, at + 1)
start = at - 4
end = start
while end + 10 <= len(image):
    kind, length = image[end], struct.unpack_from('<H', image, end + 8)[0]
    end += 10 + (0 if kind == 34 else length)
    if kind == 31:
        break
open(sys.argv[3], 'wb').write(bytes([int(sys.argv[2])]) + image[start:end])
PY
}
type=83
capture ext2-1k 1 mke2fs -q -F -t ext2 -b 1024 -I 128 -d "$work/tree"
capture ext4-1k-check 0 mke2fs -q -F -t ext4 -b 1024 -O ^has_journal -d "$work/tree"
capture ext4-4k 1 mke2fs -q -F -t ext4 -b 4096 -N 64 -O ^has_journal -d "$work/tree"
# The same stream with its room judged first.
{ printf '\041'; tail -c +2 "$here/corpus/ext4-4k"; } > "$here/corpus/ext4-4k-room"
# Streams of 1 KiB blocks restored onto 4096-byte sectors, one with its room judged first.
{ printf '\101'; tail -c +2 "$here/corpus/ext2-1k"; } > "$here/corpus/ext2-1k-onto-4k"
{ printf '\141'; tail -c +2 "$here/corpus/ext4-1k-check"; } > "$here/corpus/ext4-1k-onto-4k-room"
type=82
capture swap 1 mkswap -q -L fuzz
