// Flips one byte of an image's first drive-data copy as stored before
// scrambling: the lowest byte of the first occurrence of a property's id.
//   EndToEndDriveDataFlip <image> <property name>
#include "EndToEnd/ImageDriveDataFile.h"
#include "Utilities/Properties/PropertyId.h"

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
    if (argc != 3)
        return fail("usage: <image> <property name>");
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
    if (file.scrambled)
        Tovra::encrypt(plain.data(), plain.size(), file.count);
    std::copy(plain.begin(), plain.end(), file.image.begin() + Tovra::kDumpHeaderSize);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.image.data()), static_cast<std::streamsize>(file.image.size()));
    return out.good() ? 0 : fail("cannot write the image");
}
