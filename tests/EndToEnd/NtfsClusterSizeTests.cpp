// NTFS of the cluster sizes Windows makes, captured, checked and restored
// onto a larger disk, one of the source's size and the least disk the
// restore takes (one a MiB smaller is refused before anything is written),
// and copied onto a larger disk and the same least one: the NTFS copy takes
// the files of clusters up to 64 KiB (ntfsfix, ntfsls and ntfscat judge
// them; its MFT mirror holds as many records as the source's, a cluster of
// them with mkntfs' clusters of over 4 KiB), larger clusters go sector by
// sector with the reason said once, byte-equal on a disk of at least the
// source's size and refused on a smaller one, and never as a run the user
// stopped.
#include "ImagingRun.h"
#include "LeastDestination.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kSectors = 64 * 2048;                         // 64 MiB
constexpr std::uint64_t kSourceMiB = (kStart + kSectors + 2048) / 2048; // the source disk
constexpr std::uint64_t kLargerMiB = kSourceMiB + 20;
constexpr std::uint64_t kPartitionEndMiB = (kStart + kSectors) / 2048; // the least disk for the sector copy

struct ClusterCase {
    std::uint64_t cluster;
    bool bySectors;
};

void PrintTo(const ClusterCase& c, std::ostream* out)
{
    *out << c.cluster << " bytes";
}

enum class Way { Restore, Copy };

class NtfsClusterSizes : public ImagingRun, public ::testing::WithParamInterface<ClusterCase> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mkntfs", "ntfscp", "ntfscat", "ntfsls", "ntfsfix", "ntfsresize", "sfdisk"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        makeSource();
    }

    // A 64 MiB volume of the case's clusters: a file of 1 MiB and, with
    // clusters the NTFS copy takes, one of 12 MB and 40 small ones of 1 byte
    // to 12 KB, some kept in their records, so that the MFT grows; made.img
    // keeps its bytes.
    void makeSource()
    {
        const ClusterCase c = GetParam();
        const fs::path part = folder_.makeImage("part.img", kSectors * kSector);
        std::string out;
        if (!shellOk("mkntfs -q -F -f -c " + std::to_string(c.cluster) + " " + quoted(part) + " 2>&1", &out)) {
            if (c.cluster > 65536)
                GTEST_SKIP() << "this mkntfs makes no clusters of " << c.cluster << " bytes: " << out;
            FAIL() << out;
        }
        std::vector<std::pair<std::string, std::string>> made{{"file.bin", randomBytes(1024 * 1024 + 123, 7)}};
        if (!c.bySectors) {
            made.emplace_back("big.bin", randomBytes(12000000, 8));
            for (int i = 1; i <= 40; ++i)
                made.emplace_back("s" + std::to_string(i),
                                  randomBytes(static_cast<std::size_t>(i * i * 7 + 1), static_cast<unsigned>(100 + i)));
        }
        std::string script = "cd " + quoted(folder_.path());
        for (const auto& [name, data] : made) {
            writeFile(path(name), data);
            script += " && ntfscp -q " + quoted(part) + " " + name + " " + name;
        }
        ASSERT_TRUE(shellOk(script + " 2>&1", &out)) << out;
        for (const auto& [name, data] : made) {
            names_.push_back(name);
            digests_ += sha256(path(name)) + "\n";
            fs::remove(path(name));
        }
        std::sort(names_.begin(), names_.end());
        ASSERT_TRUE(shellOk("ntfsresize -i -f " + quoted(part) + " 2>&1", &out)) << out;
        const std::size_t at = out.find("You might resize at ");
        ASSERT_NE(at, std::string::npos) << out;
        resizeMiB_ = std::stoull(out.substr(at + 20)) / kMiB + 1;
        fs::copy_file(part, path("made.img"), fs::copy_options::overwrite_existing);
        makeOnePartitionDisk("source.img", kSourceMiB * kMiB, part, kStart, "7");
    }

    std::string reason() const
    {
        return "The NTFS volume of partition 1 has clusters of " + std::to_string(GetParam().cluster) +
               " bytes, which the NTFS copy does not take: it is copied sector by sector";
    }

    // The restore of n.tov, or the copy of the source, onto a new disk of
    // mib MiB (with space checks overridden when overridden), judged: taken
    // whole, or refused before anything was written.
    bool takes(Way run, std::uint64_t mib, bool overridden = false)
    {
        SCOPED_TRACE(std::string(run == Way::Restore ? "restore" : "copy") + " onto " + std::to_string(mib) + " MiB" +
                     (overridden ? " with -OR" : ""));
        fs::remove(path("target.img"));
        folder_.makeImage("target.img", mib * kMiB);
        describe({path("source.img").string(), path("target.img").string()});
        const std::string before = contentDigest(path("target.img"));
        std::vector<std::string> switches;
        if (overridden)
            switches.push_back("-OR");
        switches.push_back(run == Way::Restore ? "-clone,mode=load,src=C:\\n.tov,dst=2" : "-clone,mode=copy,src=1,dst=2");
        const ProgramResult result = program(switches);
        if (result.exitCode != 0) {
            EXPECT_EQ(result.exitCode, 1) << result.output;
            EXPECT_NE(result.output.find("Destination drive too small"), std::string::npos) << result.output;
            EXPECT_EQ(contentDigest(path("target.img")), before) << "a refused run wrote to its destination";
            EXPECT_LT(mib, kSourceMiB) << result.output;
            return false;
        }
        if (run == Way::Copy) {
            EXPECT_EQ(result.output.find(reason()) != std::string::npos, GetParam().bySectors) << result.output;
        }
        EXPECT_GE(mib, GetParam().bySectors ? kPartitionEndMiB : resizeMiB_) << "taken onto a disk too small for it";
        expectRestored();
        return true;
    }

    // The target's partition holds the source's files, or its sectors.
    void expectRestored()
    {
        const fs::path restored = partitionFile(path("target.img"), 0, "restored.img");
        if (restored.empty())
            return;
        std::string out;
        if (GetParam().bySectors) {
            copySectors(restored, 0, path("head.img"), 0, kSectors);
            std::filesystem::resize_file(path("head.img"), kSectors * 512);
            EXPECT_EQ(sha256(path("head.img")), sha256(path("made.img"))) << "the partition, sector by sector";
            fs::remove(path("head.img"));
        } else {
            EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(restored) + " 2>&1", &out)) << out;
            std::string listed;
            shellOk("ntfsls " + quoted(restored) + " | sort", &listed);
            std::string expected;
            for (const std::string& name : names_)
                expected += name + "\n";
            EXPECT_EQ(listed, expected);
            // Each file's digest in the order the source's were taken.
            std::string read;
            shellOk("for f in file.bin big.bin $(seq -f s%g 1 40); do ntfscat " + quoted(restored) +
                        " $f | sha256sum | cut -c1-64; done",
                    &read);
            EXPECT_EQ(read, digests_) << "the files' contents";
        }
        fs::remove(restored);
    }

    std::vector<std::string> names_;
    std::string digests_;       // sha256 of each file, a line each
    std::uint64_t resizeMiB_ = 0; // ntfsresize's least volume, rounded up
};

TEST_P(NtfsClusterSizes, RestoredOntoLargerSameAndLeastDisksOrRefusedBeforeWriting)
{
    const ClusterCase c = GetParam();
    describe({path("source.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\n.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("aborted at user request"), std::string::npos) << result.output;
    const std::size_t said = result.output.find(reason());
    EXPECT_EQ(said != std::string::npos, c.bySectors) << result.output;
    if (said != std::string::npos) {
        EXPECT_EQ(result.output.find(reason(), said + 1), std::string::npos) << "said twice\n" << result.output;
    }
    result = program({"-chkimg,C:\\n.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    EXPECT_TRUE(takes(Way::Restore, kLargerMiB));
    EXPECT_TRUE(takes(Way::Restore, kSourceMiB));
    EXPECT_TRUE(takes(Way::Copy, kLargerMiB));
    // From ntfsresize's least volume, or the partition's sectors, with the
    // disk's first MiB.
    const std::uint64_t least = leastTaken(3, c.bySectors ? kPartitionEndMiB : resizeMiB_ + 1, kSourceMiB,
                                           [&](std::uint64_t mib) { return takes(Way::Restore, mib); });
    RecordProperty("least_restore_mib", static_cast<int>(least));
    RecordProperty("ntfsresize_mib", static_cast<int>(resizeMiB_));
    if (!c.bySectors) {
        EXPECT_LT(least, kSourceMiB) << "no smaller disk was taken";
    }
    EXPECT_TRUE(takes(Way::Copy, least));
    EXPECT_FALSE(takes(Way::Copy, least - 1));
    // Overridden space checks do not let the load start what it cannot end.
    EXPECT_FALSE(takes(Way::Restore, least - 1, true));
    EXPECT_FALSE(takes(Way::Copy, least - 1, true));
}

const ClusterCase kClusterCases[] = {{4096, false},   {8192, false},    {65536, false},
                                     {131072, true}, {2097152, true}};

INSTANTIATE_TEST_SUITE_P(Clusters, NtfsClusterSizes, ::testing::ValuesIn(kClusterCases));

} // namespace
} // namespace Tovra::Testing
