// Writes into sparse files through a mounted volume's streams. ntfs-3g's
// tools, with no mount, made a file of several holes, with runs past its
// initialised size, on a volume whose free clusters then got a pattern, not
// zeros. A write into holes gives them clusters of their own; the parts of
// those clusters it leaves read as zeros, as the hole did, and the holes it
// does not touch stay holes, also where the runs outgrow the FILE record.
// ntfscat reads what the engine wrote, ntfsinfo shows the runs, and ntfsfix
// and ntfsresize find the volume clean. A write the volume has no room for
// is refused whole.
#include "NtfsMountVolume.h"

#include "Filesystem/Neutral/DirectoryEntry.h"
#include "Filesystem/Neutral/Stream.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>

using namespace Tovra::Filesystem;
using namespace NtfsTest;

namespace {

// Same size as the "-c 4096" that formats base.img, so offsets divided by it give that volume's
// VCNs. The extension-record test formats with 1 KiB clusters and does its own arithmetic.
constexpr std::uint64_t kCluster = 4096;

// The sparse file's $DATA as ntfsinfo shows it.
struct NtfsSparseWriteLayout {
    std::set<std::uint64_t> real; // VCNs with clusters
    // Counts rows of the run list, not clusters: a hole over VCNs 3-19 adds one.
    std::uint64_t holes = 0;      // hole runs
    std::uint64_t length = 0;
    std::uint64_t initialised = 0;
    // For a sparse attribute this is the size of the clusters it really holds, so the tests
    // compare it with real.size() times the cluster size.
    std::uint64_t compressed = 0;
    bool sparse = false;
};

// Parses the text ntfsinfo prints for an image that is not mounted at that moment. When the tool
// prints nothing usable the result is a layout of zeros and an empty set, which the callers'
// comparisons then reject.
NtfsSparseWriteLayout layoutOf(const std::string& image, const std::string& path)
{
    NtfsSparseWriteLayout layout;
    const std::string text = output("ntfsinfo -v -F '" + path + "' '" + image + "' 2>/dev/null");
    // Starting at $DATA keeps the same labels of earlier attributes out of the searches. When the
    // heading is not found, find gives npos; min turns that into the text's length, so substr
    // yields an empty string and does not throw.
    const std::string data = text.substr(std::min(text.size(), text.find("Dumping attribute $DATA")));
    std::smatch m;
    // Takes the first match after the $DATA heading, and 0 when the label is not there. The match
    // holds iterators into data, which is why data is a named string that outlives it.
    const auto number = [&](const char* label) {
        return std::regex_search(data, m, std::regex(std::string(label) + ":\\s+([0-9]+)")) ? std::stoull(m[1]) : 0;
    };
    layout.length = number("Data size");
    layout.initialised = number("Initialized size");
    layout.compressed = number("Compressed size");
    // Bit 0x8000 of an attribute's flags marks it sparse. The && order matters, as m[1] may only
    // be read after a match.
    layout.sparse = std::regex_search(data, m, std::regex("Attribute flags:\\s+0x([0-9a-f]+)")) &&
                    (std::stoul(m[1], nullptr, 16) & 0x8000) != 0;
    // A row is VCN, LCN or <HOLE>, then length, in hex. Rows are matched from the newline before
    // them, so the newline after is only looked at; if it were consumed, the next row would have
    // no leading newline left and would be skipped.
    const std::regex run("\\n\\s+0x([0-9a-f]+)\\s+(0x[0-9a-f]+|<HOLE>)\\s+0x([0-9a-f]+)(?=\\n)");
    for (auto it = std::sregex_iterator(data.begin(), data.end(), run); it != std::sregex_iterator(); ++it) {
        // A row with VCN 0x14 and length 0x2 puts 20 and 21 into real; a hole row only raises the
        // count.
        const std::uint64_t vcn = std::stoull((*it)[1], nullptr, 16);
        const std::uint64_t count = std::stoull((*it)[3], nullptr, 16);
        if ((*it)[2] == "<HOLE>")
            ++layout.holes;
        else
            for (std::uint64_t i = 0; i < count; ++i)
                layout.real.insert(vcn + i);
    }
    return layout;
}

// The file's bytes as a reader other than the engine sees them. Copying by iterators keeps the
// zero bytes that holes give.
std::vector<std::uint8_t> ntfsSparseWriteCatOf(const std::string& image, const std::string& path)
{
    const std::string text = output("ntfscat '" + image + "' '" + path + "' 2>/dev/null");
    return {text.begin(), text.end()};
}

// The standard fixes mt19937's sequence, so a seed gives the same bytes on each run and a failure
// can be repeated. The cast keeps the low 8 bits of a draw.
std::vector<std::uint8_t> ntfsSparseWriteRandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// The clusters of the bytes.
std::set<std::uint64_t> ntfsSparseWriteClustersOf(std::uint64_t offset, std::uint64_t count)
{
    std::set<std::uint64_t> vcns;
    // The start rounds down and the end rounds up, so clusters touched only in part count too. For
    // offset 9000 and count 8000 the loop runs from 9000 / 4096 = 2 to below (17000 + 4095) / 4096
    // = 5, giving VCNs 2, 3 and 4.
    for (std::uint64_t vcn = offset / kCluster; vcn < (offset + count + kCluster - 1) / kCluster; ++vcn)
        vcns.insert(vcn);
    return vcns;
}

// The costly sparse image is built once for the suite and the tests write only to copies of it.
// SetUp records the untouched file's bytes and layout, and the tests derive what they expect from
// these two plus their own writes.
class NtfsSparseWrite : public MountedVolumeTest {
protected:
    static void SetUpTestSuite()
    {
        // Returning here leaves made_ false and base_ null; SetUp then skips before it uses base_.
        if (!haveNtfsTools() ||
            run("command -v ntfsfallocate && command -v ntfstruncate && command -v ntfsresize") != 0)
            return;
        base_ = new Folder;
        const std::string image = *base_ / "base.img";
        const std::string data = *base_ / "data.bin";
        const auto bytes = ntfsSparseWriteRandomBytes(10000, 1);
        // The temporary stream closes at the end of this statement, so the bytes are in data.bin
        // before ntfscp reads it.
        std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // 10000 bytes in clusters 0-2; holes at 3-19, 22-39 and 41-60; 20-21
        // and 40 allocated past the initialised size.
        made_ = makeNtfs(image, 8, "-c 4096") && run("ntfscp -q '" + image + "' '" + data + "' s.tov") == 0 &&
                run("ntfsfallocate -o 81920 -l 8192 '" + image + "' /s.tov") == 0 &&
                run("ntfsfallocate -o 163840 -l 4096 '" + image + "' /s.tov") == 0 &&
                run("ntfstruncate '" + image + "' " + std::to_string(recordOf(image, "/s.tov")) + " 250000") == 0;
        // The offsets given to ntfsfallocate, 81920 and 163840, are VCNs 20 and 40, which part the
        // space after the data into three holes. The cases below count on this shape, so tools
        // that lay the file out differently lead to a skip, not to failures.
        made_ = made_ && layoutOf(image, "/s.tov").holes == 3;
        // The free clusters hold a pattern, not zeros.
        const std::string bitmap = output("ntfscat -i 6 '" + image + "'");
        // Opening for both in and out keeps the image's contents; out alone would truncate it.
        std::fstream volume(image, std::ios::binary | std::ios::in | std::ios::out);
        const std::vector<char> pattern(kCluster, '\xA5');
        // 8 MiB of 4 KiB clusters makes 2048 LCNs, to match the size given to makeNtfs. With made_
        // false the loop writes nothing.
        for (std::size_t lcn = 0; made_ && lcn < (8u << 20) / kCluster; ++lcn) {
            // $Bitmap, which is MFT record 6, has one bit per cluster, lowest bit first, set when
            // in use: LCN 10 is bit 2 of byte 1. Only clusters with a clear bit may be
            // overwritten, or the pattern would destroy metadata or the file itself. Without the
            // pattern, a cluster the engine forgot to zero could still read as zeros and pass.
            if (lcn / 8 < bitmap.size() && (bitmap[lcn / 8] >> (lcn % 8) & 1) == 0) {
                volume.seekp(static_cast<std::streamoff>(lcn * kCluster));
                volume.write(pattern.data(), static_cast<std::streamsize>(pattern.size()));
            }
        }
        // An empty bitmap would leave the stream good with no pattern written, so it is tested on
        // its own.
        made_ = made_ && volume.good() && !bitmap.empty();
    }
    static void TearDownTestSuite()
    {
        delete base_;
        base_ = nullptr;
    }
    void SetUp() override
    {
        // Must come first: the copy below dereferences base_, which is null when the tools were
        // not found.
        if (!made_)
            GTEST_SKIP()
                << "ntfs-3g's tools (mkntfs, ntfscp, ntfsfallocate, ntfstruncate) could not make the sparse file";
        std::filesystem::copy_file(*base_ / "base.img", image_, std::filesystem::copy_options::overwrite_existing);
        before_ = ntfsSparseWriteCatOf(image_, "/s.tov");
        layout_ = layoutOf(image_, "/s.tov");
        // These three checks pin the starting point. The length is what ntfstruncate set, while
        // the initialised size is still that of the ntfscp data, so the runs at 20-21 and 40 lie
        // beyond it.
        ASSERT_EQ(before_.size(), 250000u);
        ASSERT_TRUE(layout_.sparse);
        ASSERT_EQ(layout_.initialised, 10000u);
    }
    // ntfstruncate takes an inode number, not a path, so the number is read from ntfsinfo's
    // heading; 0 stands for no match.
    static std::uint64_t recordOf(const std::string& image, const std::string& path)
    {
        const std::string text = output("ntfsinfo -F '" + path + "' '" + image + "' 2>/dev/null");
        std::smatch m;
        return std::regex_search(text, m, std::regex("Dumping Inode ([0-9]+)")) ? std::stoull(m[1]) : 0;
    }
    // The file's data stream on the mounted volume; what it reads whole.
    static StreamRef openData(const FileBasedFilesystemRef& volume, const std::u16string& name,
                              int access = streamReadWrite)
    {
        FilesystemStatus status;
        // A file that is not found gives a null stream, as the callers test the reference and do
        // not see this status.
        const DirectoryEntryRef file = volume->getRootDirectory()->find(status, name);
        return file ? file->getStream(status, StreamId(), access, 0) : nullptr;
    }
    // Reads from 0 to the stream's own length in one call, so a wrong length shows up when the
    // caller compares the vectors. It uses EXPECT because gtest's ASSERT macros need a function
    // that returns void.
    static std::vector<std::uint8_t> readWhole(Stream& stream)
    {
        FilesystemStatus status;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.getLength(status)));
        EXPECT_EQ(stream.readAt(status, 0, bytes.data(), static_cast<std::int64_t>(bytes.size())),
                  static_cast<std::int64_t>(bytes.size()));
        return bytes;
    }

    static inline Folder* base_ = nullptr;
    static inline bool made_ = false;
    // What ntfscat and ntfsinfo gave for /s.tov before the test wrote to it.
    std::vector<std::uint8_t> before_;
    NtfsSparseWriteLayout layout_;
};

// A model of bytes, allocated VCNs and initialised size is updated beside the writes of a case. It
// is compared first with what the engine reads while mounted, then with what ntfs-3g's tools find
// in the image.
TEST_F(NtfsSparseWrite, WritesFillTheHolesTheyCoverAndNoOthers)
{
    struct Write {
        std::uint64_t offset;
        std::uint64_t count;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
    };
    // The last byte written first puts the holes after the data below the initialised size.
    const Write last{249999, 1};
    // The offsets are chosen by cluster. 5 * 4096 + 100 with 3000 bytes stays in VCN 5. 19 * 4096
    // + 4000 with 100 bytes fills the end of hole cluster 19 and puts 4 bytes into VCN 20, which
    // is already real. 18 * 4096 + 10 with five clusters' worth touches VCNs 18-23: two of a hole,
    // the run at 20-21, two of the next hole.
    for (const Case& c :
         {Case{"inside one cluster of a hole", {{5 * kCluster + 100, 3000}}},
          Case{"from data into a hole", {{9000, 8000}}},
          Case{"inside the cluster after a run, below the initialised size", {last, {41 * kCluster + 100, 200}}},
          Case{"over a hole's end, below the initialised size", {last, {19 * kCluster + 4000, 100}}},
          Case{"hole, run past the initialised size, hole", {{18 * kCluster + 10, 5 * kCluster}}},
          Case{"whole clusters of a hole", {{30 * kCluster, 2 * kCluster}}},
          Case{"over the end of the last hole", {{250000 - 50, 20000}}},
          Case{"past the end, leaving a new hole", {{400000, 5000}}},
          Case{"large, past the block cache", {{100000, 600000}}}}) {
        SCOPED_TRACE(c.name);
        // SetUp copied the image only once for the whole test, so without this a case would start
        // from the last one's writes.
        std::filesystem::copy_file(*base_ / "base.img", image_, std::filesystem::copy_options::overwrite_existing);
        std::vector<std::uint8_t> expected = before_;
        std::set<std::uint64_t> real = layout_.real;
        std::uint64_t initialised = layout_.initialised;
        {
            FileBasedFilesystemRef volume = mount(mountReadWrite);
            ASSERT_TRUE(volume);
            StreamRef data = openData(volume, u"s.tov");
            ASSERT_TRUE(data);
            for (const Write& w : c.writes) {
                const auto bytes =
                    ntfsSparseWriteRandomBytes(static_cast<std::size_t>(w.count), static_cast<unsigned>(w.offset));
                // Grows with zeros and does not shrink. For the write at 400000 the bytes from
                // 250000 up to it are thus expected to read as zeros.
                expected.resize(std::max<std::size_t>(expected.size(), w.offset + w.count), 0);
                std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(w.offset));
                // VCNs that were real before are not added twice; a write over the run at 20-21
                // must not allocate anew there.
                real.merge(ntfsSparseWriteClustersOf(w.offset, w.count));
                // The initialised size only moves up. After the write of byte 249999 it is 250000,
                // so the second write of that case lands below it and leaves it as it is.
                initialised = std::max(initialised, w.offset + w.count);
                FilesystemStatus status;
                ASSERT_EQ(data->writeAt(status, static_cast<std::int64_t>(w.offset), bytes.data(),
                                        static_cast<std::int64_t>(w.count)),
                          static_cast<std::int64_t>(w.count))
                    << status.code();
            }
            EXPECT_TRUE(data->isSparse());
            // Compared inside EXPECT_TRUE, so that a mismatch does not print the contents of both
            // vectors.
            EXPECT_TRUE(readWhole(*data) == expected);
            // The test lets go of the stream, flushes, and drops the volume at the closing brace,
            // all before the tools open the image.
            data.reset();
            volume->flush();
        }
        expectToolsAccept();
        EXPECT_TRUE(ntfsSparseWriteCatOf(image_, "/s.tov") == expected);
        const NtfsSparseWriteLayout after = layoutOf(image_, "/s.tov");
        // Equality works both ways: a cluster allocated beside the written range fails as surely
        // as one left out.
        EXPECT_EQ(after.real, real);
        EXPECT_GE(after.holes, 1u) << "holes the writes did not reach stay holes";
        EXPECT_EQ(after.compressed, real.size() * kCluster);
        EXPECT_EQ(after.length, expected.size());
        EXPECT_EQ(after.initialised, initialised);
    }
}

// As a capture over an existing file writes it: cut to nothing, then
// written from the start in pieces that each take it further.
TEST_F(NtfsSparseWrite, ACutSparseFileTakesSequentialWritesThatExtendIt)
{
    // 300000 is no multiple of 65536: four full pieces reach 262144 and a fifth brings 37856
    // bytes, so the file ends inside VCN 73.
    const auto bytes = ntfsSparseWriteRandomBytes(300000, 7);
    {
        FileBasedFilesystemRef volume = mount(mountReadWrite);
        ASSERT_TRUE(volume);
        StreamRef data = openData(volume, u"s.tov");
        ASSERT_TRUE(data);
        FilesystemStatus status;
        data->setLength(status, 0);
        ASSERT_TRUE(status.ok());
        // A piece starts exactly at the current end and on a cluster boundary (65536 is 16
        // clusters), so no gap opens between pieces.
        for (std::size_t at = 0; at < bytes.size(); at += 65536) {
            const auto n = static_cast<std::int64_t>(std::min<std::size_t>(65536, bytes.size() - at));
            ASSERT_EQ(data->writeAt(status, static_cast<std::int64_t>(at), bytes.data() + at, n), n) << at;
        }
        EXPECT_TRUE(readWhole(*data) == bytes);
        data.reset();
        volume->flush();
    }
    expectToolsAccept();
    EXPECT_TRUE(ntfsSparseWriteCatOf(image_, "/s.tov") == bytes);
    const NtfsSparseWriteLayout after = layoutOf(image_, "/s.tov");
    // All of VCNs 0-73 and nothing else: no hole may be left from the old layout.
    EXPECT_EQ(after.real, ntfsSparseWriteClustersOf(0, bytes.size()));
    EXPECT_EQ(after.compressed, after.real.size() * kCluster);
}

TEST_F(NtfsSparseWrite, AWriteTheVolumeHasNoRoomForChangesNothing)
{
    // 9 MiB can't fit on an 8 MiB volume, however much of it is free.
    const auto bytes = ntfsSparseWriteRandomBytes(9u << 20, 3);
    {
        FileBasedFilesystemRef volume = mount(mountReadWrite);
        ASSERT_TRUE(volume);
        StreamRef data = openData(volume, u"s.tov");
        ASSERT_TRUE(data);
        FilesystemStatus status;
        // The range starts inside the first hole and runs far past the end. The result must be 0,
        // not a partial count, and the checks after it show that neither length nor contents
        // moved.
        EXPECT_EQ(data->writeAt(status, 20000, bytes.data(), static_cast<std::int64_t>(bytes.size())), 0);
        EXPECT_EQ(status.code(), FilesystemStatus::fsVolumeFull);
        EXPECT_EQ(data->getLength(status), 250000);
        EXPECT_TRUE(readWhole(*data) == before_);
        // Room for a small one still.
        EXPECT_EQ(data->writeAt(status, 12 * kCluster, "abc", 3), 3);
        data.reset();
        volume->flush();
    }
    expectToolsAccept();
    std::vector<std::uint8_t> expected = before_;
    std::copy_n("abc", 3, expected.begin() + 12 * kCluster);
    EXPECT_TRUE(ntfsSparseWriteCatOf(image_, "/s.tov") == expected);
    // VCN 12 lies in the hole at 3-19. It is the only cluster the file may have gained, so any
    // that the refused write had kept would show here.
    std::set<std::uint64_t> real = layout_.real;
    real.insert(12);
    EXPECT_EQ(layoutOf(image_, "/s.tov").real, real);
}

// 120 holes fill one FILE record of 1 KiB; each write into the middle of
// one parts it in two and the runs spread over extension records.
TEST_F(NtfsSparseWrite, WritesIntoManyHolesSpreadTheRunsOverExtensionRecords)
{
    const std::string data = *base_ / "small.bin";
    // 1000 bytes do not fit in a 1 KiB FILE record beside its headers, so the data gets a cluster
    // of its own, VCN 0.
    const auto small = ntfsSparseWriteRandomBytes(1000, 21);
    std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(small.data()), small.size());
    // Replaces the copy SetUp made, so before_, layout_ and kCluster do not describe this volume.
    ASSERT_TRUE(makeNtfs(image_, 8, "-c 1024"));
    ASSERT_EQ(run("ntfscp -q '" + image_ + "' '" + data + "' m.tov"), 0);
    // Clusters 0 and 4i real, 4i-3 to 4i-1 holes.
    for (int i = 1; i <= 120; ++i)
        ASSERT_EQ(run("ntfsfallocate -o " + std::to_string(i * 4096) + " -l 1024 '" + image_ + "' /m.tov"), 0) << i;
    std::vector<std::uint8_t> expected = ntfsSparseWriteCatOf(image_, "/m.tov");
    std::set<std::uint64_t> real = layoutOf(image_, "/m.tov").real;
    // The last allocation starts at 120 * 4096 and is 1024 bytes long, which sets the length;
    // cluster 0 and the 120 allocated ones make 121.
    ASSERT_EQ(expected.size(), 120u * 4096 + 1024);
    ASSERT_EQ(real.size(), 121u);
    // No attribute list yet means the runs still fit in one record. Without this check, finding a
    // list afterwards would not show that the writes caused it.
    ASSERT_EQ(tool("ntfsinfo -v -F /m.tov").find("$ATTRIBUTE_LIST"), std::string::npos);
    {
        FileBasedFilesystemRef volume = mount(mountReadWrite);
        ASSERT_TRUE(volume);
        StreamRef stream = openData(volume, u"m.tov");
        ASSERT_TRUE(stream);
        for (std::uint64_t i = 1; i <= 120; ++i) {
            // For i = 1 this is 2 * 1024 + 100 = 2148, in VCN 2, the middle of the hole at 1-3; 1
            // and 3 stay holes.
            const std::uint64_t offset = (4 * i - 2) * 1024 + 100;
            const auto bytes = ntfsSparseWriteRandomBytes(10, static_cast<unsigned>(i));
            FilesystemStatus status;
            ASSERT_EQ(stream->writeAt(status, static_cast<std::int64_t>(offset), bytes.data(), 10), 10) << i;
            std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
            real.insert(4 * i - 2);
        }
        EXPECT_TRUE(readWhole(*stream) == expected);
        stream.reset();
        volume->flush();
    }
    expectToolsAccept();
    EXPECT_NE(tool("ntfsinfo -v -F /m.tov").find("$ATTRIBUTE_LIST"), std::string::npos);
    EXPECT_TRUE(ntfsSparseWriteCatOf(image_, "/m.tov") == expected);
    const NtfsSparseWriteLayout after = layoutOf(image_, "/m.tov");
    EXPECT_EQ(after.real, real);
    // All 120 holes were parted in two.
    EXPECT_EQ(after.holes, 240u);
}

// The engine's own sparse file grows out of its record and past its end.
// ntfs-3g opens no data of it (its file attributes lack the sparse flag), so
// a second mount reads it back.
TEST_F(NtfsSparseWrite, ASparseFileTheEngineMadeGrowsOutOfItsRecordAndPastItsEnd)
{
    const auto head = ntfsSparseWriteRandomBytes(3000, 11);
    const auto tail = ntfsSparseWriteRandomBytes(100, 12);
    // Starts as zeros, so the gap from 3000 to 40000 that the third write leaves is expected to
    // read as zeros.
    std::vector<std::uint8_t> expected(40100, 0);
    std::copy(head.begin(), head.end(), expected.begin());
    std::copy(tail.begin(), tail.end(), expected.begin() + 40000);
    {
        FileBasedFilesystemRef volume = mount(mountReadWrite);
        ASSERT_TRUE(volume);
        FilesystemStatus status;
        ASSERT_TRUE(volume->getRootDirectory()->createFile(status, u"new.tov", 3)) << status.code();
        StreamRef data = openData(volume, u"new.tov");
        ASSERT_TRUE(data);
        ASSERT_TRUE(data->isSparse());
        ASSERT_EQ(data->writeAt(status, 0, head.data(), 1000), 1000);
        ASSERT_EQ(data->writeAt(status, 1000, head.data() + 1000, 2000), 2000);
        ASSERT_EQ(data->writeAt(status, 40000, tail.data(), 100), 100);
        data.reset();
        volume->flush();
    }
    expectToolsAccept();
    const NtfsSparseWriteLayout after = layoutOf(image_, "/new.tov");
    EXPECT_TRUE(after.sparse);
    EXPECT_EQ(after.length, expected.size());
    // Bytes 0-2999 lie in VCN 0, and 40000-40099 in VCN 9, as 40000 / 4096 is 9. VCNs 1-8 make up
    // the one hole.
    EXPECT_EQ(after.real, (std::set<std::uint64_t>{0, 9}));
    EXPECT_EQ(after.holes, 1u);
    // The first mount is gone by now, so these bytes come from the image and not from state the
    // writer kept.
    FileBasedFilesystemRef volume = mount(mountReadOnly);
    ASSERT_TRUE(volume);
    StreamRef data = openData(volume, u"new.tov", streamRead);
    ASSERT_TRUE(data);
    EXPECT_TRUE(readWhole(*data) == expected);
}

} // namespace
