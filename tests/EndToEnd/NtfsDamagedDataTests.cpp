// A byte of a file's data changed in an NTFS image: the check and the
// restore refuse the image at that file's record, before any later damage
// to the stream; with -CRCIGNORE each damaged record is named in record
// order and the restore writes every file, the damaged ones as stored.
#include "ImagingRun.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kSectors = 81920;

// Files of many CRC batches and of part of one; more of them than the
// check keeps waiting for their CRCs.
std::vector<File> damageFiles()
{
    const std::size_t sizes[] = {700000, 20000, 1500000, 300000, 5000, 900000, 64000, 1100000, 2000, 400000,
                                 30000,  800000};
    std::vector<File> files;
    unsigned seed = 40;
    for (const std::size_t size : sizes)
        files.push_back({"F" + std::to_string(files.size()) + ".BIN", randomBytes(size, ++seed)});
    return files;
}

Disk damageDisk()
{
    return {false, 42u << 20, "label: dos\nstart=2048, size=81920, type=7\n",
            {{Kind::Ntfs, kStart, kSectors, damageFiles()}}};
}

// The record number of each file, as ntfsls lists them.
std::map<std::string, std::uint64_t> recordNumbers(const std::string& listing)
{
    std::map<std::string, std::uint64_t> numbers;
    std::istringstream in(listing);
    std::uint64_t number = 0;
    for (std::string name; in >> number >> name;)
        numbers[name] = number;
    return numbers;
}

// The one place of the image holding the 64 bytes of data at offset at.
std::size_t onlyPlace(const std::string& image, const std::string& data, std::size_t at)
{
    const std::string piece = data.substr(at, 64);
    const std::size_t found = image.find(piece);
    if (found == std::string::npos || image.find(piece, found + 1) != std::string::npos)
        return std::string::npos;
    return found;
}

// The offset of the ID header of record n (in use) in the stream.
std::size_t recordHeader(const std::string& image, std::uint64_t n)
{
    std::string value;
    for (int i = 0; i < 8; ++i)
        value += static_cast<char>((n >> (8 * i)) & 0xFF);
    for (std::size_t at = image.find(value); at != std::string::npos; at = image.find(value, at + 1)) {
        if (at >= 7 && at + 9 <= image.size() && image[at - 7] == 0x0E && image[at - 6] == 0x04
            && static_cast<unsigned char>(image[at - 5]) == 0x80 && image[at + 8] == 0x0F)
            return at - 7;
    }
    return std::string::npos;
}

struct DamageCase {
    const char* what;
    std::vector<std::size_t> files; // indexes into damageFiles(), in record order
    bool headerAfter;               // the ID header two records after the first damaged one
};

class NtfsDamagedData : public ImagingRun {};

TEST_F(NtfsDamagedData, TheDamagedRecordIsReportedFirstAndByName)
{
    const Disk disk = damageDisk();
    makeDisk("source.img", disk);
    makeDisk("destination.img", disk);
    const auto destination = path("destination.img");
    describe({path("source.img").string(), destination.string()});
    ProgramResult result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\n.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string image = readFile(path("n.tov"));
    ASSERT_EQ(program({"-chkimg,C:\\n.tov"}).exitCode, 0) << "the image as written fails its check";

    std::string listing;
    ASSERT_TRUE(shellOk("ntfsls -i " + quoted(partitionFile(path("source.img"), 0, "source.part")), &listing))
        << listing;
    const std::map<std::string, std::uint64_t> numbers = recordNumbers(listing);
    const std::vector<File>& files = disk.partitions[0].files;
    for (const File& f : files)
        ASSERT_TRUE(numbers.contains(f.name)) << f.name << " not listed\n" << listing;

    const std::size_t last = files.size() - 1;
    const DamageCase cases[] = {
        {"a large file", {2}, false},
        {"a small file", {4}, false},
        {"two files", {1, 7}, false},
        {"the last file", {last}, false},
        {"a large file, then an ID header", {5}, true},
        {"a small file, then an ID header", {6}, true},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = image;
        std::string named;
        for (const std::size_t i : c.files) {
            const File& f = files[i];
            const std::size_t at = onlyPlace(image, f.data, f.data.size() / 2);
            ASSERT_NE(at, std::string::npos) << "the data of " << f.name << " in the image";
            damaged[at + 10] = static_cast<char>(damaged[at + 10] ^ 0x20);
            named += "CRC Error in " + std::to_string(numbers.at(f.name)) + f.name + "\n";
        }
        if (c.headerAfter) {
            const std::uint64_t next = numbers.at(files[c.files.front()].name) + 2;
            const std::size_t header = recordHeader(image, next);
            ASSERT_NE(header, std::string::npos) << "the ID header of record " << next;
            damaged[header + 15] = 0x00;
        }
        writeFile(path("n.tov"), damaged);

        result = program({"-chkimg,C:\\n.tov"});
        expectFailed(result, "the check");
        EXPECT_NE(result.output.find("Image file contains corrupt data run"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("Corrupt ID header"), std::string::npos) << result.output;

        // Every damaged record named, in record order, and no other.
        result = program({"-CRCIGNORE", "-chkimg,C:\\n.tov"});
        std::string shown;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            if (const std::size_t at = line.find("CRC Error in "); at != std::string::npos)
                shown += line.substr(at) + "\n";
        }
        EXPECT_EQ(shown, named) << result.output;
        if (c.headerAfter) {
            expectFailed(result, "the check past the damaged record");
            EXPECT_NE(result.output.find("Corrupt ID header encountered"), std::string::npos) << result.output;
        }
    }

    // A restore refuses the damaged image; told to ignore the CRCs it writes
    // every file, the damaged ones as the image holds them.
    std::string damaged = image;
    std::vector<File> restored = files;
    for (const std::size_t i : {std::size_t{1}, std::size_t{7}}) {
        const std::size_t at = onlyPlace(image, files[i].data, files[i].data.size() / 2);
        ASSERT_NE(at, std::string::npos);
        damaged[at + 10] = static_cast<char>(damaged[at + 10] ^ 0x20);
        char& byte = restored[i].data[files[i].data.size() / 2 + 10];
        byte = static_cast<char>(byte ^ 0x20);
    }
    writeFile(path("n.tov"), damaged);
    result = program({"-clone,mode=pload,src=C:\\n.tov:1,dst=2:1"});
    expectFailed(result, "the restore", 2);
    EXPECT_NE(result.output.find("Image file contains corrupt data run"), std::string::npos) << result.output;

    result = program({"-CRCIGNORE", "-clone,mode=pload,src=C:\\n.tov:1,dst=2:1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    Partition want = disk.partitions[0];
    want.files = restored;
    const auto found = rows(destination);
    ASSERT_EQ(found.size(), 1u);
    expectPartition(destination, found[0].first, found[0].second, want, path("source.img"));
}

} // namespace
} // namespace Tovra::Testing
