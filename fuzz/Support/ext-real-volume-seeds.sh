#!/bin/sh
# Seeds into the corpus folder $1 from the small ones of e2fsprogs' test
# volumes (shared/testdata/real-volumes, searched above this folder), as
# sparse images of 512-byte blocks; nothing where the volumes are not at hand.
set -e
here=$(cd "$(dirname "$0")" && pwd)
volumes=
at=$here
while [ "$at" != / ]; do
    [ -d "$at/shared/testdata/real-volumes" ] && volumes=$at/shared/testdata/real-volumes && break
    at=$(dirname "$at")
done
[ -n "$volumes" ] || exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in hurd filetype clear_xattr jnl_errno uninit_enable uninit_disable zero_inode_size; do
    xz -dc "$volumes/ext-f_$name.img.xz" > "$work/img"
    python3 "$here/image-to-seed.py" "$work/img" 512 "$1/e2fsprogs-f_$name"
done
