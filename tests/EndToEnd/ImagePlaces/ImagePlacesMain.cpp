// Shows or sets the image positions of an image's partitions, in both
// copies of its drive data, as an image made when a partition's place was
// not kept holds them.
//   EndToEndImagePlaces <image>                    one "start end" line each
//   EndToEndImagePlaces <image> <index>=<start>,<end>...
#include "EndToEnd/ImageDriveDataFile.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

int fail(const std::string& why)
{
    std::fprintf(stderr, "EndToEndImagePlaces: %s\n", why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return fail("usage: <image> [<index>=<start>,<end>...]");
    const std::string path = argv[1];
    Tovra::Testing::ImageDriveDataFile file;
    if (const std::string why = file.read(path); !why.empty())
        return fail(why);
    Tovra::ImageDriveRecord& record = file.record;
    if (argc == 2) {
        for (const Tovra::ImagePartitionRecord& p : record.partitions)
            std::printf("%lld %lld\n", static_cast<long long>(p.startPosition), static_cast<long long>(p.endPosition));
        return 0;
    }
    for (int i = 2; i < argc; ++i) {
        unsigned long index = 0;
        long long start = 0, end = 0;
        if (std::sscanf(argv[i], "%lu=%lld,%lld", &index, &start, &end) != 3 || index >= record.partitions.size())
            return fail(std::string("bad place ") + argv[i]);
        record.partitions[index].startPosition = start;
        record.partitions[index].endPosition = end;
    }
    Tovra::writeDriveData(record, file.scrambled, file.count, file.driveData.data(), file.driveData.size(),
                          file.propertySet, file.wide);
    for (std::uint64_t at : {static_cast<std::uint64_t>(Tovra::kDumpHeaderSize), file.tail.driveDataCopy})
        std::copy(file.driveData.begin(), file.driveData.end(), file.image.begin() + static_cast<std::ptrdiff_t>(at));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.image.data()), static_cast<std::streamsize>(file.image.size()));
    return out.good() ? 0 : fail("cannot write the image");
}
