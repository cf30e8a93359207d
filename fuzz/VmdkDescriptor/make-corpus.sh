#!/bin/sh
# Makes the seed corpus from descriptors written by qemu-img.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
qemu-img create -q -f vmdk -o subformat=monolithicFlat "$work/flat.vmdk" 8M
qemu-img create -q -f vmdk -o subformat=twoGbMaxExtentSparse "$work/split.vmdk" 5G
qemu-img create -q -f vmdk -o subformat=monolithicSparse,adapter_type=lsilogic,hwversion=6 "$work/sparse.vmdk" 8M
cp "$work/flat.vmdk" "$here/corpus/monolithic-flat"
cp "$work/split.vmdk" "$here/corpus/two-gb-sparse"
# The descriptor embedded at sector 1 of a monolithic sparse extent.
dd if="$work/sparse.vmdk" bs=512 skip=1 count=20 status=none | tr -d '\000' > "$here/corpus/embedded"
