#!/bin/sh
# Makes the seed corpus: FILE records of a volume laid out by mkntfs and
# filled with ntfscp (system files, the root directory with its index, a
# fragmented file, a sparse one, one with a named stream), each after a
# first byte that picks the 1024-byte record size.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
img="$work/v.img"
truncate -s 32M "$img"
mkntfs -f -Q -F -q -c 4096 "$img" >/dev/null 2>&1
i=1
while [ $i -le 24 ]; do
    head -c 8192 /dev/urandom > "$work/f"
    ntfscp -q "$img" "$work/f" "f$i.dat"
    i=$((i + 1))
done
i=1
while [ $i -le 24 ]; do
    ntfstruncate -q "$img" $((63 + i)) 0
    i=$((i + 2))
done
head -c 200000 /dev/urandom > "$work/frag"
ntfscp -q "$img" "$work/frag" frag.bin
head -c 100 /dev/urandom > "$work/small"
ntfscp -q "$img" "$work/small" small.txt
ntfscp -q -N side "$img" "$work/frag" small.txt
ntfscp -q "$img" "$work/small" sparse.bin
ntfsfallocate -o 1048576 -l 65536 "$img" sparse.bin >/dev/null
mft=$(od -An -tu8 -j48 -N8 "$img" | tr -d ' ')
for record in 0 2 3 5 6 7 8 64 65 88 89 90; do
    { printf '\000'; dd if="$img" bs=1024 skip=$((mft * 4 + record)) count=1 status=none; } > "$here/corpus/record-$record"
done
