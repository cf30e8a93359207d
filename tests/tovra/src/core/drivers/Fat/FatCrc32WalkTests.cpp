// A volume's CRC-32 list made from its walk and the volume verified
// against it, before and after mtools change it.
#include "tovra/src/core/drivers/Fat/FatCrc32Walk.h"

#include "EngineErrorFixture.h"
#include "drivers/Fat/FatTestSupport.h"
#include "LogFilesSupport.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "tovra/src/core/drivers/Fat/FatFileFilter.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/drivers/Fat/FatSourceVolume.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace Tovra::Testing {
namespace {

class FatCrc32WalkTest : public EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        image_ = folder_.file("v.img");
        if (runQuietly("truncate -s 16M " + image_ + " && mkfs.fat -F 16 -n LISTED " + image_) != 0 ||
            runQuietly("mtype -V") != 0)
            GTEST_SKIP() << "mkfs.fat or mtools are not installed";
        put("a.txt", std::string(1234567, 'a'));
        put("b.txt", "second file\n");
        ASSERT_EQ(runQuietly("mmd -i " + image_ + " ::/Dir && mcopy -i " + image_ + " " + folder_.file("a.txt") +
                             " ::/Dir/ && mcopy -i " + image_ + " " + folder_.file("b.txt") + " '::/Dir/Long name.txt'"),
                  0);
    }

    void put(const std::string& name, const std::string& data)
    {
        std::ofstream(folder_.file(name), std::ios::binary) << data;
    }

    template <class Walk>
    void walk(const Walk& run)
    {
        std::ifstream in(image_, std::ios::binary);
        std::uint8_t boot[512];
        in.read(reinterpret_cast<char*>(boot), sizeof boot);
        FatPartInfo info;
        std::uint64_t flags = 0;
        std::uint8_t id = 6;
        ASSERT_EQ(ReadBiosParameterBlock(info, boot, 0, 16384, flags, id, Fat12Overflow::ReadAsFat16).result, 0);
        FileSectorDevice device(image_);
        FatSourceVolume source(info, device, 0);
        run(source);
    }

    std::string makeList()
    {
        std::ostringstream list;
        list << "[Tovra CRC32 text file]\n[Partition: 1, Sysid: 6]\n";
        walk([&](FatSourceVolume& source) { writeFatCrc32List(source, list, nullptr); });
        list << "[Partition: 2, Sysid: 7]\n";
        return list.str();
    }

    // The report of the volume against the list, and its count.
    std::pair<unsigned, std::string> verify(const std::string& list)
    {
        std::istringstream in(list);
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        std::ostringstream report;
        FatExceptionFilter exceptions(nullptr, true, 1);
        unsigned count = 0;
        walk([&](FatSourceVolume& source) { count = verifyFatCrc32List(source, in, report, exceptions, nullptr); });
        std::getline(in, line);
        EXPECT_EQ(line, "[Partition: 2, Sysid: 7]") << "the list is left at the next section";
        return {count, report.str()};
    }

    TempFolder folder_{"tovrafatcrc"};
    std::string image_;
};

TEST_F(FatCrc32WalkTest, ListHoldsPathsEntriesAndCrcsAndTheSameVolumeVerifiesClean)
{
    const std::string list = makeList();
    const std::uint32_t crc = crc32Update(0, std::string(1234567, 'a').data(), 1234567);
    char line[80];
    std::snprintf(line, sizeof line, " %10lu     1,234,567 \n", static_cast<unsigned long>(crc));
    EXPECT_NE(list.find("\n\\DIR\\\n"), std::string::npos) << list;
    EXPECT_NE(list.find("A.TXT"), std::string::npos) << list;
    EXPECT_NE(list.find(line), std::string::npos) << list;
    EXPECT_NE(list.find(" Long name.txt\n"), std::string::npos) << list;
    const auto [count, report] = verify(list);
    EXPECT_EQ(count, 0u) << report;
    EXPECT_EQ(report, "");
}

TEST_F(FatCrc32WalkTest, EditedNewAndMissingFilesAreNamed)
{
    const std::string list = makeList();
    put("a.txt", std::string(1234566, 'a') + "b");
    put("c.txt", "new\n");
    ASSERT_EQ(runQuietly("mcopy -o -i " + image_ + " " + folder_.file("a.txt") + " ::/Dir/A.TXT && mcopy -i " + image_ +
                         " " + folder_.file("c.txt") + " ::/Dir/NEW.TXT && mdel -i " + image_ + " '::/Dir/Long name.txt'"),
              0);
    const auto [count, report] = verify(list);
    EXPECT_EQ(count, 3u) << report;
    EXPECT_NE(report.find("Crc difference: Old: "), std::string::npos) << report;
    EXPECT_NE(report.find("\\DIR\\A.TXT"), std::string::npos) << report;
    EXPECT_NE(report.find("New file found\n\\DIR\\NEW.TXT\n"), std::string::npos) << report;
    EXPECT_NE(report.find("File Missing:\n\\DIR\\\nLONGNA~1.TXT"), std::string::npos) << report;
}

} // namespace
} // namespace Tovra::Testing
