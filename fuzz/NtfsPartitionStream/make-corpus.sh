#!/bin/sh
# Makes the seed corpus: the NTFS partition stream of small volumes laid out
# by mkntfs and filled with ntfscp, as the program captures them
# uncompressed, with -z1 (level 2, LZW) and with -z2 (level 3, zlib), each
# after a first byte that gives the level. The stream is taken from its volume header to the
# end of the image (the reader stops where the stream ends); the
# uncompressed and LZW ones are cut short.
# Usage: make-corpus.sh <path of the built tovra program>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tovra=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir c
truncate -s 4M part.img
mkntfs -f -Q -F -q -c 1024 -L SEED part.img >/dev/null 2>&1
head -c 100 /dev/urandom > small
head -c 20000 /dev/urandom > medium
ntfscp -q part.img small small.txt
ntfscp -q part.img medium medium.bin
ntfscp -q -N side part.img small small.txt
ntfscp -q part.img small sparse.bin
ntfsfallocate -o 65536 -l 4096 part.img sparse.bin >/dev/null 2>&1
truncate -s 6M disk.img
printf 'label: dos\n2048,8192,7\n' | sfdisk -q disk.img
dd if=part.img of=disk.img bs=1M seek=1 conv=notrunc status=none
printf 'volume C: dir=c\ndisk 0 disk.img\n' > machine.txt
mkdir -p "$here/corpus"
for level in 0 2 3; do
    rm -f c/p.tov
    if [ "$level" = 0 ]; then z=""; else z="-z$((level - 1))"; fi
    TOVRA_MACHINE="$work/machine.txt" "$tovra" -batch $z '-clone,mode=pcreate,src=1:1,dst=C:\p.tov' >/dev/null
    python3 - "$work/c/p.tov" "$level" "$here/corpus/stream-level$level" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
head = bytes([0x0E, 1, 0]) + bytes(12) + bytes([0x0F])
at = data.find(head)
if at < 0:
    sys.exit("no NTFS volume header in the image")
stream = data[at:]
# The seeds but the zlib one are cut within the $MFT data: the reader's headers,
# the volume information and the first records are what it needs.
if sys.argv[2] != '3':
    stream = stream[:96 * 1024]
open(sys.argv[3], 'wb').write(bytes([int(sys.argv[2])]) + stream)
PY
done
