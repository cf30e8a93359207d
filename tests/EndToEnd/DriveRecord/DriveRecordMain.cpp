// Sets fields of an image's drive record, in both copies of its drive data,
// as another version or another machine would have written them.
//   EndToEndDriveRecord <image> [flags=<n>] [diskformat=<n>] [incompatible=<n>]
// incompatible sets the record's PID_INCOMPATIBLE_IMAGE_VERSION (u32).
#include "EndToEnd/ImageDriveDataFile.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataPropertyIds.h"

#include <cstdio>
#include <string>

namespace {

int fail(const std::string& why)
{
    std::fprintf(stderr, "EndToEndDriveRecord: %s\n", why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: <image> [flags=<n>] [diskformat=<n>] [incompatible=<n>]");
    const std::string path = argv[1];
    Tovra::Testing::ImageDriveDataFile file;
    if (const std::string why = file.read(path); !why.empty())
        return fail(why);
    Tovra::ImageDriveRecord& record = file.record;
    for (int i = 2; i < argc; ++i) {
        const std::string field = argv[i];
        const std::size_t equals = field.find('=');
        unsigned long value = 0;
        if (equals == std::string::npos || std::sscanf(field.c_str() + equals + 1, "%lu", &value) != 1)
            return fail("bad field " + field);
        const std::string name = field.substr(0, equals);
        if (name == "flags")
            record.flags = static_cast<std::uint32_t>(value);
        else if (name == "diskformat")
            record.diskFormat = static_cast<std::uint32_t>(value);
        else if (name == "incompatible")
            record.extraProperties.set(
                Tovra::Utilities::Property(Tovra::PID_INCOMPATIBLE_IMAGE_VERSION, static_cast<std::uint32_t>(value)));
        else
            return fail("unknown field " + name);
    }
    if (const std::string why = file.write(path); !why.empty())
        return fail(why);
    return 0;
}
