// Sets fields of an image's drive record, in both copies of its drive data,
// as another version or another machine would have written them.
//   EndToEndDriveRecord <image> [flags=<n>] [diskformat=<n>] [incompatible=<n>]
//                       [noreservedcrc=1] [flipreserved=<n>] [version=<n>]
// version sets the version of the program that wrote the image;
// incompatible sets the record's PID_INCOMPATIBLE_IMAGE_VERSION (u32);
// noreservedcrc takes the FAT32 partitions' reserved-record CRCs out, as a
// version before them wrote; flipreserved flips byte n of the reserved
// sectors of the first partition that has that CRC, in its record at the
// end of the partition's stream (before its last boot record).
#include "EndToEnd/ImageDriveDataFile.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataPropertyIds.h"
#include "tovra/src/core/format/RecordHead/RecordHead.h"

#include <algorithm>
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
        return fail("usage: <image> [flags=<n>] [diskformat=<n>] [incompatible=<n>] [noreservedcrc=1] "
                    "[flipreserved=<n>] [version=<n>]");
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
        else if (name == "version")
            record.version = static_cast<std::int16_t>(value);
        else if (name == "incompatible")
            record.extraProperties.set(
                Tovra::Utilities::Property(Tovra::PID_INCOMPATIBLE_IMAGE_VERSION, static_cast<std::uint32_t>(value)));
        else if (name == "noreservedcrc")
            for (Tovra::ImagePartitionRecord& p : record.partitions)
                p.extraProperties.erase(Tovra::SReservedCrc);
        else if (name == "flipreserved") {
            // The stream ends with the reserved record (16384 bytes) and the boot record (512).
            const auto with = std::find_if(record.partitions.begin(), record.partitions.end(), [](const auto& p) {
                return p.extraProperties.contains(Tovra::SReservedCrc);
            });
            if (with == record.partitions.end() || value >= 16384)
                return fail("no reserved record or byte " + std::to_string(value));
            const std::uint64_t at =
                static_cast<std::uint64_t>(with->endPosition) - 512 - 16384 - Tovra::kRecordHeadLength + value;
            if (at >= file.image.size())
                return fail("reserved record outside the image");
            file.image[at] ^= 0x10;
        } else
            return fail("unknown field " + name);
    }
    if (const std::string why = file.write(path); !why.empty())
        return fail(why);
    return 0;
}
