#!/bin/sh
# Makes the seed corpus: the two dynamic disks of the tests' fixture writer
# (simple, spanned, striped, mirror and RAID-5 volumes, their bytes zero),
# hostile databases on the first of them, and the DynamicDiskReader seeds.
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
