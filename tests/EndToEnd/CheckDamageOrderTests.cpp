// Files' data damaged at several places of an ext4 and a FAT32 image: the
// check reports the first damaged file in the image's order, with the
// message and exit code it gives when that file alone is damaged, though
// the CRCs of the smaller files after it are taken beside its own and
// finish first.
#include "ImagingRun.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kSectors = 81920;

// Files of many CRC batches beside files of part of one.
std::vector<File> orderFiles()
{
    const std::size_t sizes[] = {1500000, 20000, 700000, 3000, 300000, 5000};
    std::vector<File> files;
    unsigned seed = 70;
    for (const std::size_t size : sizes)
        files.push_back({"F" + std::to_string(files.size()) + ".BIN", randomBytes(size, ++seed)});
    return files;
}

// The one place of the image holding the 64 bytes of data at its middle.
std::size_t onlyPlace(const std::string& image, const std::string& data)
{
    const std::string piece = data.substr(data.size() / 2, 64);
    const std::size_t found = image.find(piece);
    if (found == std::string::npos || image.find(piece, found + 1) != std::string::npos)
        return std::string::npos;
    return found;
}

// What a run shows but its progress figures.
std::string shown(const std::string& output)
{
    static const std::regex figures(" *[0-9]+% \\| .*");
    std::string lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && !std::regex_match(line, figures))
            lines += line + "\n";
    }
    return lines;
}

class CheckDamageOrder : public ImagingRun {
protected:
    // source.img holding the files on the kind's volume ("ext4" or "fat32").
    void makeSource(const std::string& kind, const std::vector<File>& files)
    {
        if (kind == "fat32") {
            makeDisk("source.img", {false,
                                    42u << 20,
                                    "label: dos\nstart=2048, size=81920, type=c\n",
                                    {{Kind::Fat32, kStart, kSectors, files}}});
            return;
        }
        std::filesystem::create_directories(path("tree"));
        for (const File& f : files)
            writeFile(path("tree") / f.name, f.data);
        const auto part = folder_.makeImage("part.img", kSectors * kSector);
        ASSERT_TRUE(shellOk("mke2fs -q -F -t ext4 -d " + quoted(path("tree")) + " " + quoted(part)));
        makeOnePartitionDisk("source.img", 42u << 20, part, kStart, "83");
    }

    ProgramResult checkWith(const std::string& image, const std::vector<std::size_t>& places)
    {
        std::string damaged = image;
        for (const std::size_t at : places)
            damaged[at + 10] = static_cast<char>(damaged[at + 10] ^ 0x20);
        writeFile(path("d.tov"), damaged);
        return program({"-chkimg,C:\\d.tov"});
    }
};

TEST_F(CheckDamageOrder, TheFirstDamagedFileInTheImageIsReported)
{
    // Indexes into orderFiles(), in no particular order.
    const std::vector<std::vector<std::size_t>> cases = {
        {0, 1}, {1, 0}, {2, 3, 5}, {4, 5}, {0, 2, 4}, {3, 1},
    };
    for (const std::string kind : {"ext4", "fat32"}) {
        SCOPED_TRACE(kind);
        if (kind == "ext4" && !toolAvailable("mke2fs")) {
            ADD_FAILURE() << "mke2fs is not installed";
            continue;
        }
        const std::vector<File> files = orderFiles();
        makeSource(kind, files);
        describe({path("source.img").string()});
        ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const std::string image = readFile(path("s.tov"));
        ASSERT_EQ(checkWith(image, {}).exitCode, 0) << "the image as written fails its check";

        std::vector<std::size_t> places;
        std::vector<ProgramResult> alone;
        for (const File& f : files) {
            places.push_back(onlyPlace(image, f.data));
            ASSERT_NE(places.back(), std::string::npos) << "the data of " << f.name << " in the image";
            alone.push_back(checkWith(image, {places.back()}));
            EXPECT_NE(alone.back().exitCode, 0) << f.name << "\n" << alone.back().output;
        }
        // Each file's damage has a report of its own.
        EXPECT_NE(shown(alone[0].output), shown(alone[1].output));

        for (const std::vector<std::size_t>& c : cases) {
            std::string what;
            std::vector<std::size_t> damaged;
            for (const std::size_t i : c) {
                what += files[i].name + " ";
                damaged.push_back(places[i]);
            }
            SCOPED_TRACE(what);
            const std::size_t first = *std::min_element(
                c.begin(), c.end(), [&](std::size_t a, std::size_t b) { return places[a] < places[b]; });
            result = checkWith(image, damaged);
            EXPECT_EQ(result.exitCode, alone[first].exitCode) << result.output;
            EXPECT_EQ(shown(result.output), shown(alone[first].output)) << "the first damaged is " << files[first].name;
        }
        std::filesystem::remove(path("source.img"));
    }
}

} // namespace
} // namespace Tovra::Testing
