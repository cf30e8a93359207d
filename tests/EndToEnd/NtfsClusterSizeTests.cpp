// NTFS of the cluster sizes Windows makes, captured, checked and restored
// onto a larger disk and copied onto one: the NTFS copy takes the files of
// clusters up to 64 KiB (ntfsfix and ntfscat judge them; its MFT mirror
// holds as many records as the source's, a cluster of them with mkntfs'
// clusters of over 4 KiB), larger clusters go sector by
// sector with the reason said once, byte-equal on the destination, and never
// as a run the user stopped.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kSectors = 64 * 2048; // 64 MiB

class NtfsClusterSizes : public ImagingRun {};

TEST_F(NtfsClusterSizes, LargeClustersGoSectorBySectorSmallOnesFileByFile)
{
    for (const char* tool : {"mkntfs", "ntfscp", "ntfscat", "ntfsfix", "sfdisk"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    struct Case {
        std::uint64_t cluster;
        bool bySectors;
    };
    const Case cases[] = {{4096, false}, {8192, false}, {65536, false}, {131072, true}, {2097152, true}};
    writeFile(path("file.bin"), randomBytes(1024 * 1024 + 123, 7));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cluster);
        const std::filesystem::path part = folder_.makeImage("part.img", kSectors * 512);
        std::string out;
        if (!shellOk("mkntfs -q -F -f -c " + std::to_string(c.cluster) + " " + quoted(part) + " 2>&1", &out)) {
            if (c.cluster > 65536)
                GTEST_SKIP() << "this mkntfs makes no clusters of " << c.cluster << " bytes: " << out;
            FAIL() << out;
        }
        ASSERT_TRUE(shellOk("ntfscp -q " + quoted(part) + " " + quoted(path("file.bin")) + " file.bin"));
        std::filesystem::copy_file(part, path("made.img"), std::filesystem::copy_options::overwrite_existing);
        makeOnePartitionDisk("source.img", (kStart + kSectors + 2048) * 512, part, kStart, "7");
        folder_.makeImage("larger.img", (kStart + kSectors + 40960) * 512);
        folder_.makeImage("copy.img", (kStart + kSectors + 40960) * 512);
        describe({path("source.img").string(), path("larger.img").string(), path("copy.img").string()});
        std::filesystem::remove(path("n.tov"));

        const std::string reason = "The NTFS volume of partition 1 has clusters of " + std::to_string(c.cluster) +
                                   " bytes, which the NTFS copy does not take: it is copied sector by sector";
        ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\n.tov"});
        SKIP_WHEN_NOT_IN_BUILD();
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find("aborted at user request"), std::string::npos) << result.output;
        const std::size_t said = result.output.find(reason);
        EXPECT_EQ(said != std::string::npos, c.bySectors) << result.output;
        if (said != std::string::npos) {
            EXPECT_EQ(result.output.find(reason, said + 1), std::string::npos) << "said twice\n" << result.output;
        }

        result = program({"-chkimg,C:\\n.tov"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        result = program({"-clone,mode=load,src=C:\\n.tov,dst=2"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        result = program({"-clone,mode=copy,src=1,dst=3"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find(reason) != std::string::npos, c.bySectors) << result.output;

        for (const char* destination : {"larger.img", "copy.img"}) {
            SCOPED_TRACE(destination);
            const std::filesystem::path restored = partitionFile(path(destination), 0, "restored.img");
            ASSERT_FALSE(restored.empty());
            if (c.bySectors) {
                copySectors(restored, 0, path("head.img"), 0, kSectors);
                std::filesystem::resize_file(path("head.img"), kSectors * 512);
                EXPECT_EQ(sha256(path("head.img")), sha256(path("made.img"))) << "the partition, sector by sector";
                std::filesystem::remove(path("head.img"));
            } else {
                EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(restored) + " 2>&1", &out)) << out;
                ASSERT_TRUE(shellOk("ntfscat " + quoted(restored) + " file.bin > " + quoted(path("back.bin"))));
                EXPECT_EQ(sha256(path("back.bin")), sha256(path("file.bin")));
            }
            std::filesystem::remove(restored);
        }
    }
}

} // namespace
} // namespace Tovra::Testing
