// Flips one byte of an image's first drive-data copy as stored before
// scrambling: the lowest byte of the first occurrence of a property's id.
// With nocrc the set then goes back without its CRC, as an image written
// before drive data carried one.
//   EndToEndDriveDataFlip <image> <property name> [nocrc]
#include "EndToEnd/ImageDriveDataFile.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataPropertyIds.h"
#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Properties/PropertyId.h"
#include "Utilities/Properties/PropertySet.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

int fail(const std::string& why)
{
    std::fprintf(stderr, "EndToEndDriveDataFlip: %s\n", why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const bool noCrc = argc == 4 && std::string(argv[3]) == "nocrc";
    if (argc != 3 && !noCrc)
        return fail("usage: <image> <property name> [nocrc]");
    const std::string path = argv[1];
    Tovra::Testing::ImageDriveDataFile file;
    if (const std::string why = file.read(path); !why.empty())
        return fail(why);
    // Reading it unscrambled it in place.
    std::vector<std::uint8_t> plain = file.driveData;
    const std::uint32_t id = Tovra::Utilities::computePropertyId(argv[2]);
    const std::uint8_t idBytes[4] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                                     static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24)};
    const auto at = std::search(plain.begin(), plain.end(), std::begin(idBytes), std::end(idBytes));
    if (at == plain.end())
        return fail(std::string("no property ") + argv[2]);
    *at ^= 0x5A;
    if (noCrc) {
        Tovra::Utilities::PropertySet set;
        Tovra::Utilities::BinaryStreamMemory in(static_cast<const void*>(plain.data()), plain.size());
        Tovra::Utilities::BinaryStreamDeserialiserSimple reader(in);
        if (set.read(in, reader, true) != 0)
            return fail("drive data not readable after the flip");
        set.erase(Tovra::SDriveDataCrc);
        Tovra::Utilities::BinaryStreamMemory out;
        Tovra::Utilities::BinaryStreamSerialiserSimple writer(out);
        set.write(writer);
        std::fill(plain.begin(), plain.end(), 0);
        std::copy_n(static_cast<const std::uint8_t*>(out.getBuffer()), out.size(), plain.begin());
    }
    if (file.scrambled)
        Tovra::encrypt(plain.data(), plain.size(), file.count);
    std::copy(plain.begin(), plain.end(), file.image.begin() + Tovra::kDumpHeaderSize);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.image.data()), static_cast<std::streamsize>(file.image.size()));
    return out.good() ? 0 : fail("cannot write the image");
}
