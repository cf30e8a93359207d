// Gives an image an NTFS file-operation table for one of its partitions, as
// an image that carries file operations holds it: the added files'
// contents and the table as interleaved streams before the image's tail,
// the partition's record naming the table in both copies of the drive data.
//   EndToEndNtfsTable <image> <partition index> <operations...>
// del:<record>:<name>   deletes the name of the record from the root
// file:<name>:<host>    adds the host file to the root
// sub:<name>:<host>     adds the host file to a new directory "Added"
// damage                stores the first deletion with a wrong CRC
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsImageWriter.h"

#include "EndToEnd/ImageDriveDataFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace NtfsOpsTest;

std::vector<std::string> fields(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t colon; (colon = text.find(':', at)) != std::string::npos; at = colon + 1)
        out.push_back(text.substr(at, colon - at));
    out.push_back(text.substr(at));
    return out;
}

std::u16string wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

int fail(const std::string& why)
{
    std::fprintf(stderr, "EndToEndNtfsTable: %s\n", why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: <image> <partition index> <operations...>");
    const std::string path = argv[1];
    const std::size_t index = std::stoul(argv[2]);
    Tovra::Testing::ImageDriveDataFile stored;
    if (const std::string why = stored.read(path); !why.empty())
        return fail(why);
    const Bytes& image = stored.image;
    const Tovra::DumpHeaderFields& dump = stored.dump;
    const bool scrambled = stored.scrambled;
    const std::uint32_t count = stored.count;
    const Tovra::ImageTail& tail = stored.tail;
    Tovra::ImageDriveRecord& record = stored.record;
    Bytes& driveData = stored.driveData;
    if (index >= record.partitions.size())
        return fail("no such partition");

    PacketOptions options;
    options.level = dump.compression;
    PacketOptions firstDeletion = options;
    std::vector<std::pair<std::string, std::string>> rootFiles, subFiles;
    Bytes deletions;
    for (int i = 3; i < argc; ++i) {
        const std::vector<std::string> f = fields(argv[i]);
        if (f[0] == "damage" && f.size() == 1)
            firstDeletion.badCrc = true;
        else if (f[0] == "del" && f.size() == 3) {
            append(deletions, deletionRecord(deletionSet(std::stoull(f[1]), 1, {{5, wide(f[2])}}), firstDeletion));
            firstDeletion = options;
        } else if (f[0] == "file" && f.size() == 3)
            rootFiles.emplace_back(f[1], f[2]);
        else if (f[0] == "sub" && f.size() == 3)
            subFiles.emplace_back(f[1], f[2]);
        else
            return fail(std::string("unknown operation ") + argv[i]);
    }

    // Everything goes where the tail's drive-data copy stood.
    const std::uint64_t insertAt = tail.driveDataCopy;
    Bytes area(insertAt, 0);
    auto addFile = [&](const std::pair<std::string, std::string>& file) {
        const Bytes content = TestSupport::fileContent<Bytes>(file.second);
        const auto length = static_cast<std::int64_t>(content.size());
        FileSpec entry{wide(file.first), length};
        entry.streams.push_back({1, u"", appendInterleaved(area, contentPackets(content, 30000, options), 65536, 0),
                                length});
        return fileNode(entry, 0, options);
    };
    Bytes additions;
    for (const auto& file : rootFiles)
        append(additions, addFile(file));
    if (!subFiles.empty()) {
        append(additions, fileNode(FileSpec{u"Added", 0, true}, static_cast<std::int32_t>(subFiles.size()), options));
        for (const auto& file : subFiles)
            append(additions, addFile(file));
    }
    Bytes table = deletions;
    append(table, deletionsEnd());
    append(table, pathNode(u"", static_cast<std::int32_t>(rootFiles.size() + (subFiles.empty() ? 0 : 1))));
    append(table, additions);
    const std::int64_t tableAt = appendInterleaved(area, table, 4096, 0);
    const std::uint64_t inserted = area.size() - insertAt;

    record.partitions[index].fileOperationOffset = tableAt;
    record.endOfImagePosition += static_cast<std::int64_t>(inserted);
    Tovra::writeDriveData(record, scrambled, count, driveData.data(), driveData.size(), true, true);
    Bytes out(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(insertAt));
    std::copy(driveData.begin(), driveData.end(), out.begin() + Tovra::kDumpHeaderSize);
    out.insert(out.end(), area.begin() + static_cast<std::ptrdiff_t>(insertAt), area.end());
    const std::size_t tailAt = out.size();
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(insertAt), image.end());
    std::copy(driveData.begin(), driveData.end(), out.begin() + static_cast<std::ptrdiff_t>(tailAt));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return file.good() ? 0 : fail("cannot write the image");
}
