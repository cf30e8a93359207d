#!/usr/bin/env bash
# Seeds of LiloMapFuzz and LiloConfFuzz from the LILO repair tests' layouts:
# per version the flags byte, the boot sector and the map; the lilo.conf texts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/seeds.cpp" <<'CPP'
#include "tovra/src/core/drivers/Lilo/LiloFixture.h"
#include <fstream>
int main(int, char** argv)
{
    using namespace LiloFixture;
    const Case cases[] = {{"pre22", Version::Pre22, true, false}, {"v22_0", Version::V22_0, true, true},
                          {"v22_3", Version::V22_3, false, false}, {"v22_5", Version::V22_5, true, false},
                          {"v22_6", Version::V22_6, true, true}};
    int index = 0;
    for (const Case& c : cases) {
        const auto boot = bootSector(c);
        std::ofstream map(std::string(argv[1]) + "/" + c.name, std::ios::binary);
        map.put(static_cast<char>(index++ | (c.message ? 0x28 : 0)));
        map.write(reinterpret_cast<const char*>(boot.data()), 512);
        map << mapFile(c);
        std::ofstream(std::string(argv[2]) + "/" + c.name, std::ios::binary) << liloConf(c);
    }
}
CPP
c++ -std=c++20 -I "$root/tests" "$work/seeds.cpp" -o "$work/seeds"
"$work/seeds" "$here/corpus" "$work"
# The configurations: one with a message line and one without.
cp "$work/pre22" "$here/../LiloConf/corpus/with-message"
cp "$work/v22_3" "$here/../LiloConf/corpus/without-message"
