#!/bin/sh
# Makes the seed corpus: the boot sector and first FAT sector of volumes laid
# out by mkfs.fat.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed() {
    truncate -s "$2" "$work/$1.img"
    shift 2
    name=$(basename "$work"/*.img .img)
    mkfs.fat "$@" "$work/$name.img" >/dev/null
    reserved=$(od -An -tu2 -j14 -N2 "$work/$name.img" | tr -d ' ')
    { dd if="$work/$name.img" bs=512 count=1 status=none
      dd if="$work/$name.img" bs=512 skip="$reserved" count=1 status=none; } > "$here/corpus/$name"
    rm -f "$work/$name.img"
}
seed fat12 4M -F 12 -n TWELVE
seed fat16 64M -F 16 -n SIXTEEN
seed fat16-64k 512M -F 16 -s 128 -n BIGCLUSTER
seed fat32 300M -F 32 -n THIRTYTWO
seed fat32-4k 300M -F 32 -S 4096 -n FOURK
