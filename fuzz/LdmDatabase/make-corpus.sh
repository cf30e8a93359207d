#!/bin/sh
# Makes the seed corpus: the two dynamic disks of the tests' fixture writer
# (simple, spanned, striped, mirror and RAID-5 volumes, their bytes zero),
# hostile databases on the first of them, the DynamicDiskReader seeds, and
# three real disks of Windows Server 2003 R2 and 2008 R2 (MBR and GPT) from
# the shared test data, kept to their tables and database blocks.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/gen.cpp" <<'CPP'
#include "ReservedPartition/DynamicDiskImage.h"
using namespace Tovra::Disk;
int main(int, char** argv)
{
    std::filesystem::path images[2] = {argv[1], argv[2]};
    for (auto& image : images) std::ofstream(image).close();
    LdmDatabase db = LdmPair::database();
    const std::string kind = argv[3];
    if (kind == "slot-size") db.slotSize = 1024;
    if (kind == "first-block") db.firstSlotBlock = 400;
    if (kind == "end") db.endSequence = 0xFFFFFFF0u;
    if (kind == "length") db.records[3] = ldmRecord(0, 0x51, LdmBody().number(9).text("Long"), 200);
    if (kind == "one-column") db.records[db.records.size() - 2] = ldmComponent(25, "C", 3, 1, 14, 128, 1);
    std::vector<std::vector<std::uint8_t>> zeros(5, std::vector<std::uint8_t>(LdmPair::kVolumeSectors * 512));
    LdmPair::write(images, zeros, db);
}
CPP
c++ -std=c++20 -I "$root/tests/Disk" "$work/gen.cpp" -o "$work/gen"
seed() { python3 "$here/../Support/image-to-seed.py" "$1" 512 "$here/corpus/$2"; }
"$work/gen" "$work/a.img" "$work/b.img" plain
seed "$work/a.img" pair-disk1
seed "$work/b.img" pair-disk2
for kind in slot-size first-block end length one-column; do
    "$work/gen" "$work/a.img" "$work/b.img" $kind
    seed "$work/a.img" hostile-$kind
done
for s in "$here"/../DynamicDiskReader/corpus/*; do
    cp "$s" "$here/corpus/reader-$(basename "$s")"
done
data=${TOVRA_LDM_TEST_DATA:-}
if [ -z "$data" ]; then
    dir=$(cd "$root" && pwd)
    for _ in 1 2 3 4 5; do
        dir=$(dirname "$dir")
        [ -f "$dir/shared/testdata/ldm/ldm-data.tar.xz" ] && data=$dir/shared/testdata/ldm && break
    done
fi
if [ -z "$data" ]; then
    echo "make-corpus: shared/testdata/ldm not found: the real disks' seeds are left as they are" >&2
    exit 0
fi
tar xJf "$data/ldm-data.tar.xz" -C "$work"
for disk in 2003r2-raid5-1 2008r2-raid5-1 2008r2-raid5-2; do
    python3 - "$work/ldm-$disk.img" "$work/reduced.img" <<'PY'
import sys
src, dst = sys.argv[1], sys.argv[2]
data = open(src, 'rb').read()
blocks = len(data) // 512
keep = set(range(0, 34)) | set(range(blocks - 33, blocks))
for s in range(blocks):
    b = data[s * 512:(s + 1) * 512]
    if b[:8] in (b'PRIVHEAD', b'TOCBLOCK') or b[:4] == b'VMDB':
        keep.add(s)
    # Record slots of 128 bytes, kept where one holds a fragment.
    if any(b[o:o + 4] == b'VBLK' and b[o + 14:o + 16] != bytes(2) for o in range(0, 512, 128)):
        keep.add(s)
out = bytearray(len(data))
for s in keep:
    out[s * 512:(s + 1) * 512] = data[s * 512:(s + 1) * 512]
open(dst, 'wb').write(out)
PY
    seed "$work/reduced.img" "windows-$disk"
done
