// The storage layer over volumes mkfs.fat made and mtools filled (long
// names, 8.3 collisions, deep folders, a rename): directories, names and
// chains read back as fatcat and mdir show them; files lengthened,
// shortened, freed and made through the layer leave fsck.fat clean, the FAT
// copies equal and FSInfo right.
#include "FatTestGraph.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Fat/FatDirectoryEntryStream.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamTraverser.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Filesystem/Fat/FatObjectOwner.h"
#include "Utilities/Text/StringConverter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

namespace {

using namespace FatTest;
namespace stdfs = std::filesystem;

struct Config {
    const char* name;
    std::uint64_t megabytes;
    const char* options;
};

void PrintTo(const Config& config, std::ostream* out)
{
    *out << config.name;
}

const Config kConfigs[] = {
    {"fat12", 2, "-F 12"},          {"fat12-s64", 8, "-F 12 -s 64"},          {"fat12-f1-R32", 2, "-F 12 -f 1 -R 32"},
    {"fat16-s1", 4, "-F 16 -s 1"},  {"fat12-S4096", 8, "-F 12 -S 4096 -s 1"}, {"fat16-S4096", 20, "-F 16 -S 4096 -s 1"},
    {"fat32-s1", 40, "-F 32 -s 1"},
};

std::string pattern(std::size_t size, std::uint32_t seed)
{
    const std::vector<std::uint8_t> bytes = DiskTest::pattern(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

void fatVolumeWriteFile(const std::string& path, const std::string& data)
{
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

std::string fatVolumeNarrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

struct FatVolumeEntry {
    std::string longName;
    std::string shortName;
    std::uint32_t cluster = 0;
    std::uint32_t size = 0;
    bool directory = false;
    std::uint64_t index = 0;
    std::uint32_t longNameCount = 0;
};

class Lister : public Fs::FatDirectoryEntryStreamTraverser {
public:
    explicit Lister(Fs::FatNameHelper& names) : names_(names) {}
    void directoryFound(const StreamHandle& stream, std::uint64_t index, std::uint32_t count) override
    {
        add(stream, index, count, true);
    }
    void fileFound(const StreamHandle& stream, std::uint64_t index, std::uint32_t count) override
    {
        add(stream, index, count, false);
    }
    std::vector<FatVolumeEntry> entries;

private:
    void add(const StreamHandle& stream, std::uint64_t index, std::uint32_t count, bool directory)
    {
        const Fs::FatDirectoryRecordView view(stream->get()->getEntry(index));
        std::uint8_t stored[11];
        view.getName(stored);
        FatVolumeEntry e;
        e.shortName = names_.convertShortNameFromStorageFormat(stored, true, false);
        e.longName = count != 0 ? fatVolumeNarrow(getLongName(stream, index, count)) : e.shortName;
        e.cluster = view.getFirstCluster();
        e.size = view.getFileSize();
        e.directory = directory;
        e.index = index;
        e.longNameCount = count;
        entries.push_back(e);
    }
    Fs::FatNameHelper& names_;
};

std::vector<FatVolumeEntry> listDirectory(FatGraph& g, Fs::FatNameHelper& names, std::uint32_t cluster)
{
    Lister lister(names);
    const EntryStreamHandle handle = openEntryStream(g, cluster);
    lister.traverse(handle, 0, false);
    return lister.entries;
}

// The files and folders mtools puts on every volume.
class FilledVolume {
public:
    explicit FilledVolume(const DiskTest::TempFolder& folder) : folder_(folder) {}

    bool make(const Config& c)
    {
        image = folder_.file(std::string(c.name) + ".img");
        const std::string tree = folder_.file(std::string(c.name) + "-tree");
        files = {
            {"A long file name.txt", pattern(3000, 1)},
            {"README.TXT", "read me\n"},
            {"big.bin", pattern(70000, 2)},
            {"Deep folder one/Deep folder two/three/four/leaf file.bin", pattern(9000, 3)},
            {"Deep folder one/short.txt", "x"},
        };
        for (int i = 1; i <= 11; ++i)
            files.push_back({"Long name collision " + std::to_string(i) + ".txt", pattern(100 + i, 10 + i)});
        for (const auto& [name, data] : files)
            fatVolumeWriteFile(tree + "/" + name, data);
        if (!makeFatImage(image, c.megabytes, c.options))
            return false;
        const std::string i = " -i '" + image + "' ";
        if (!mtools("mcopy -s" + i + "'" + tree + "'/* ::/") || !mtools("mmd" + i + "'::/Empty folder'") ||
            !mtools("mren" + i + "::/README.TXT '::/Renamed read me.txt'"))
            return false;
        files.erase(files.begin() + 1);
        files.push_back({"Renamed read me.txt", "read me\n"});
        return true;
    }

    std::string image;
    std::vector<std::pair<std::string, std::string>> files;

private:
    const DiskTest::TempFolder& folder_;
};

struct ToolEntry {
    std::string longName;
    std::string shortName;
    std::uint32_t cluster;
    std::uint32_t size;
};

// fatcat's listing of a folder: "f date time  LONG (SHORT)   c=N s=N".
std::map<std::string, ToolEntry> fatcatListing(const std::string& image, const std::string& path)
{
    std::map<std::string, ToolEntry> out;
    const std::string text = TestSupport::commandOutput("fatcat '" + image + "' -l '" + path + "'");
    const std::regex line(R"(^[fd] \S+ \S+  (.+?)/?(?: \((\S+)\))? +c=(\d+)(?: s=(\d+))?)");
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) {
        std::smatch m;
        if (!std::regex_search(row, m, line) || m[1] == "." || m[1] == "..")
            continue;
        const std::string shortName = m[2].matched ? m[2].str() : m[1].str();
        out[m[1]] = {m[1], shortName, static_cast<std::uint32_t>(std::stoul(m[3])),
                     m[4].matched ? static_cast<std::uint32_t>(std::stoul(m[4])) : 0};
    }
    return out;
}

std::string fatVolumeUpper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// mdir -a's listing of a folder, for the volumes fatcat cannot read (sectors
// of 4096 bytes): short name, size and long name; the cluster is not shown.
std::map<std::string, ToolEntry> mdirListing(const std::string& image, const std::string& path)
{
    std::map<std::string, ToolEntry> out;
    const std::regex line(R"(^(.{8}) (.{3}) +(<DIR>|[\d ]+?) +\d{4}-\d\d-\d\d +\d+:\d\d *(.*)$)");
    std::istringstream in(mtoolsOutput("mdir -a -i '" + image + "' '::" + path + "'"));
    for (std::string row; std::getline(in, row);) {
        std::smatch m;
        if (!std::regex_match(row, m, line))
            continue;
        std::string base = m[1].str();
        std::string extension = m[2].str();
        base.erase(base.find_last_not_of(' ') + 1);
        extension.erase(extension.find_last_not_of(' ') + 1);
        if (base == "." || base == "..")
            continue;
        const std::string shortName = fatVolumeUpper(extension.empty() ? base : base + "." + extension);
        std::string size = m[3].str();
        size.erase(std::remove(size.begin(), size.end(), ' '), size.end());
        const std::string longName = m[4].length() != 0 ? m[4].str() : shortName;
        out[longName] = {longName, shortName, 0, size == "<DIR>" ? 0 : static_cast<std::uint32_t>(std::stoul(size))};
    }
    return out;
}

// mdir -a's short names of a folder (base in columns 0-7, extension 9-11).
std::vector<std::string> mdirShortNames(const std::string& image, const std::string& path)
{
    std::vector<std::string> names;
    std::istringstream in(mtoolsOutput("mdir -a -i '" + image + "' '::" + path + "'"));
    for (std::string row; std::getline(in, row);) {
        if (row.size() < 13 || row[0] == ' ' || row.compare(0, 9, "Directory") == 0)
            continue;
        std::string base = row.substr(0, 8);
        std::string extension = row.substr(9, 3);
        base.erase(base.find_last_not_of(' ') + 1);
        extension.erase(extension.find_last_not_of(' ') + 1);
        if (base == "." || base == "..")
            continue;
        std::string name = extension.empty() ? base : base + "." + extension;
        // mdir shows a short name with the case flags in lower case.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FatVolumes : public ::testing::TestWithParam<Config> {
protected:
    void SetUp() override
    {
        if (TestSupport::runQuiet("command -v fatcat") != 0)
            GTEST_SKIP() << "fatcat is not available";
        if (!volume_.make(GetParam()))
            GTEST_SKIP() << "mkfs.fat or mtools is not available";
        names_ = std::make_unique<Fs::FatNameHelper>(Tovra::Utilities::makeStringConverter(437));
    }

    // Every folder below path compared with fatcat and mdir, every file's
    // chain and data with its size and content.
    void compareFolder(FatGraph& g, std::uint32_t cluster, const std::string& path, int& files)
    {
        SCOPED_TRACE(path);
        const std::vector<FatVolumeEntry> mine = listDirectory(g, *names_, cluster);
        const bool fatcatReads = g.bpb.getBytesPerSector() == 512;
        const auto tool = fatcatReads ? fatcatListing(volume_.image, path.empty() ? "/" : path)
                                      : mdirListing(volume_.image, path.empty() ? "/" : path);
        std::vector<std::string> shortNames;
        for (const FatVolumeEntry& e : mine) {
            if (e.shortName == "." || e.shortName == "..")
                continue;
            shortNames.push_back(e.shortName);
            const auto found = tool.find(e.longName);
            ASSERT_NE(found, tool.end()) << e.longName;
            EXPECT_EQ(e.shortName, found->second.shortName) << e.longName;
            if (fatcatReads) {
                EXPECT_EQ(e.cluster, found->second.cluster) << e.longName;
            }
            const std::string child = path + "/" + e.longName;
            if (e.directory) {
                compareFolder(g, e.cluster, child, files);
                continue;
            }
            EXPECT_EQ(e.size, found->second.size) << e.longName;
            // mtools stores a lower-case 8.3 name as a short name alone (with
            // the case flags this layer does not read); long names are
            // compared with fatcat's above.
            auto same = [](const std::string& a, const std::string& b) {
                return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                                  [](char x, char y) { return std::toupper(x) == std::toupper(y); });
            };
            const auto source = std::find_if(volume_.files.begin(), volume_.files.end(),
                                             [&](const auto& f) { return same("/" + f.first, child); });
            ASSERT_NE(source, volume_.files.end()) << child;
            ++files;
            auto stream = g.streams->getClusterStream(e.cluster);
            const std::uint32_t clusterSize = stream->getClusterStream()->getBlockSize();
            ASSERT_EQ(stream->getClusterStream()->getLength(), (e.size + clusterSize - 1) / clusterSize);
            std::string data(stream->getClusterStream()->getLength() * std::size_t{clusterSize}, '\0');
            stream->getClusterStream()->readAt(0, data.data(), stream->getClusterStream()->getLength(), false);
            data.resize(e.size);
            EXPECT_TRUE(data == source->second) << child;
        }
        std::sort(shortNames.begin(), shortNames.end());
        EXPECT_EQ(shortNames, mdirShortNames(volume_.image, path.empty() ? "/" : path));
    }

    DiskTest::TempFolder folder_;
    FilledVolume volume_{folder_};
    std::unique_ptr<Fs::FatNameHelper> names_;
};

TEST_P(FatVolumes, DirectoriesNamesAndChainsReadAsTheToolsShowThem)
{
    FatGraph g(readBytes(volume_.image), true);
    int files = 0;
    compareFolder(g, g.rootCluster(), "", files);
    EXPECT_EQ(files, static_cast<int>(volume_.files.size()));
    EXPECT_TRUE(g.device->writes.empty()) << "a read-only walk writes nothing";
}

// The record of a short name in a listing.
const FatVolumeEntry& entryNamed(const std::vector<FatVolumeEntry>& entries, const std::string& longName)
{
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const FatVolumeEntry& e) { return e.longName == longName; });
    EXPECT_NE(found, entries.end()) << longName;
    return *found;
}

TEST_P(FatVolumes, ChainsChangedThroughTheLayerLeaveFsckClean)
{
    std::vector<std::uint8_t> bytes = readBytes(volume_.image);
    std::string grown;
    std::string made = pattern(5000, 77);
    {
        FatGraph g(bytes);
        const std::uint32_t clusterSize = g.clusterServer->getBytesPerCluster();
        const EntryStreamHandle root = openEntryStream(g, g.rootCluster());
        Lister lister(*names_);
        lister.traverse(root, 0, false);

        // Lengthened by three clusters of new data.
        const FatVolumeEntry big = entryNamed(lister.entries, "BIG.BIN");
        const auto bigHandle = g.streams->getClusterStream(big.cluster);
        Fs::FatClusterStream* stream = bigHandle->getClusterStream();
        const std::uint32_t length = stream->getLength();
        const std::string extra = pattern(3 * clusterSize, 5);
        ASSERT_EQ(stream->writeAt(length, extra.data(), 3, false), 3u);
        std::string onDisk(std::size_t{length} * clusterSize, '\0');
        stream->readAt(0, onDisk.data(), length, false);
        grown = onDisk + extra;
        std::uint8_t record[32];
        std::memcpy(record, root->get()->getEntry(big.index), 32);
        Fs::FatDirectoryRecordView(record).setFileSize(static_cast<std::uint32_t>(grown.size()));
        root->get()->updateEntry(big.index, record);

        // Shortened to its first cluster.
        const FatVolumeEntry longName = entryNamed(lister.entries, "A long file name.txt");
        const auto shortenedHandle = g.streams->getClusterStream(longName.cluster);
        Fs::FatClusterStream* shortened = shortenedHandle->getClusterStream();
        EXPECT_EQ(shortened->setLength(1), 1u);
        std::memcpy(record, root->get()->getEntry(longName.index), 32);
        Fs::FatDirectoryRecordView(record).setFileSize(std::min<std::uint32_t>(clusterSize, 3000));
        root->get()->updateEntry(longName.index, record);

        // Deleted with its long-name records; a new file takes its place.
        const FatVolumeEntry renamed = entryNamed(lister.entries, "Renamed read me.txt");
        g.streams->deleteStream(renamed.cluster);
        for (std::uint64_t i = renamed.index - renamed.longNameCount; i < renamed.index; ++i) {
            std::memcpy(record, root->get()->getEntry(i), 32);
            Fs::FatDirectoryRecordView(record).markDeleted();
            root->get()->updateEntry(i, record);
        }
        auto created = g.streams->createStream();
        const std::uint32_t blocks = static_cast<std::uint32_t>((made.size() + clusterSize - 1) / clusterSize);
        std::string padded = made;
        padded.resize(std::size_t{blocks} * clusterSize, '\0');
        ASSERT_EQ(created->getClusterStream()->writeAt(0, padded.data(), blocks, false), blocks);
        std::memcpy(record, root->get()->getEntry(renamed.index), 32);
        Fs::FatDirectoryRecordView view(record);
        view.setName(reinterpret_cast<const std::uint8_t*>("NEWFILE BIN"));
        view.setFirstCluster(created->getClusterStream()->getFirstCluster());
        view.setFileSize(static_cast<std::uint32_t>(made.size()));
        root->get()->updateEntry(renamed.index, record);

        root->get()->flush();
        g.flush();
        bytes = g.bytes();
    }
    writeBytes(volume_.image, bytes);
    std::string fsck;
    const int rc = TestSupport::runQuiet("fsck.fat -n -v '" + volume_.image + "'");
    fsck = TestSupport::commandOutput("fsck.fat -n -v '" + volume_.image + "'", true);
    EXPECT_EQ(rc, 0) << fsck;
    for (const char* complaint : {"differ", "Free cluster summary", "Reclaimed", "Truncating", "shared"})
        EXPECT_EQ(fsck.find(complaint), std::string::npos) << complaint << "\n" << fsck;

    // The FAT copies are equal; FSInfo counts the free clusters.
    const Fs::FatBpb bpb(bytes.data());
    const std::size_t bytesPerSector = bpb.getBytesPerSector();
    const std::size_t fatBytes = bpb.getSectorsPerFat() * bytesPerSector;
    const auto fat0 = bytes.begin() + static_cast<std::ptrdiff_t>(bpb.getReservedSectorCount() * bytesPerSector);
    for (std::uint32_t copy = 1; copy < bpb.getFatCount(); ++copy)
        EXPECT_TRUE(std::equal(fat0, fat0 + static_cast<std::ptrdiff_t>(fatBytes),
                               fat0 + static_cast<std::ptrdiff_t>(copy * fatBytes)));
    if (bpb.getFatType() == 32) {
        std::uint32_t free = 0;
        for (std::uint32_t c = 2; c < bpb.getDataClusterCount() + 2; ++c)
            free += (Tovra::Core::loadLittleEndian32(&*(fat0 + c * 4)) & 0x0FFFFFFF) == 0;
        EXPECT_EQ(Tovra::Core::loadLittleEndian32(&bytes[bpb.getFsInfoSector() * bytesPerSector + 488]), free);
    }
    // The files hold what was written.
    EXPECT_TRUE(mtoolsOutput("mtype -i '" + volume_.image + "' ::/big.bin") == grown);
    EXPECT_TRUE(mtoolsOutput("mtype -i '" + volume_.image + "' ::/NEWFILE.BIN") == made);
    EXPECT_EQ(mtoolsOutput("mtype -i '" + volume_.image + "' '::/A long file name.txt'").size(),
              std::min<std::size_t>(bpb.getSectorsPerCluster() * bytesPerSector, 3000));
}

INSTANTIATE_TEST_SUITE_P(MkfsVolumes, FatVolumes, ::testing::ValuesIn(kConfigs), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

} // namespace
