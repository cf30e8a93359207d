// Shows or sets the image positions of an image's partitions, in both
// copies of its drive data, as an image made when a partition's place was
// not kept holds them.
//   EndToEndImagePlaces <image>                    one "start end" line each
//   EndToEndImagePlaces <image> <index>=<start>,<end>...
#include "EndToEnd/ImageDriveDataFile.h"

#include <cstdint>
#include <cstdio>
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
    if (const std::string why = file.write(path); !why.empty())
        return fail(why);
    return 0;
}
