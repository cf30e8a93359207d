// BOOT.INI of a restored FAT root: its "partition(n)" numbers of the
// partition follow it to its number on the destination disk; other
// numbers, a BOOT.INI in a subdirectory and an unchanged number are left
// as they are, and the file's CRC is that of the stored bytes.
#include "LogFilesSupport.h"
#include "TestSupport/FileContent.h"
#include "drivers/Fat/FatTestSupport.h"
#include "tovra/src/core/drivers/Fat/FatCapture.h"
#include "tovra/src/core/drivers/Fat/FatRebuild.h"
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace Tovra::Testing {
namespace {

const std::string kBootIni = "[boot loader]\r\ntimeout=30\r\n"
                             "default=multi(0)disk(0)rdisk(0)PARTITION(2)\\WINDOWS\r\n"
                             "[operating systems]\r\n"
                             "multi(0)disk(0)rdisk(0)partition( 2)\\WINDOWS=\"Windows XP\" /fastdetect\r\n"
                             "multi(0)disk(0)rdisk(0)partition(3)\\OTHER=\"Other\"\r\n";

class FatBootIni : public FatRestoreFixture {
protected:
    void SetUp() override
    {
        FatRestoreFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::string source = file("source.img");
        ASSERT_EQ(runQuietly("truncate -s 16M " + source + " && mkfs.fat -F 16 " + source), 0);
        std::ofstream(file("boot.ini"), std::ios::binary) << kBootIni;
        ASSERT_EQ(runQuietly("mmd -i " + source + " ::/SUB"), 0);
        for (const char* to : {"::/BOOT.INI", "::/SUB/BOOT.INI"})
            ASSERT_EQ(runQuietly("mcopy -i " + source + " " + file("boot.ini") + " " + to), 0);

        std::array<std::uint8_t, 512> boot{};
        std::ifstream(source, std::ios::binary).read(reinterpret_cast<char*>(boot.data()), 512);
        std::uint64_t gflags = 0;
        std::uint8_t id = 0x06;
        ASSERT_EQ(ReadBiosParameterBlock(info_, boot.data(), 0, 16 * 2048, gflags, id, Fat12Overflow::ReadAsFat16).result, 0);
        FileSectorDevice device(source);
        FatSourceVolume volume(info_, device, 0);
        RecordingSink sink;
        FatCapture walk(volume, &sink, nullptr, nullptr, FatCaptureOptions{});
        walk.sendBoot(boot.data());
        walk.QrSendDir();
        walk.sendBoot(boot.data());
        records_ = sink.records;
    }

    std::string file(const std::string& name) const { return folder_.file(name); }

    // The records restored onto a blank volume with the two numbers; the
    // restored root's and subdirectory's BOOT.INI.
    std::pair<std::string, std::string> restore(int from, int to)
    {
        const std::string target = file("target.img");
        EXPECT_EQ(runQuietly("rm -f " + target + " && truncate -s 16M " + target), 0);
        StreamSource stream;
        for (const Record& r : records_)
            stream.add(r.type, r.data, r.sub, r.byte2, ImageKey{});
        FatRecordReader reader(stream, 0, ImageKey{});
        reader.CloneReceiveBoot();
        FatStreamFlags flags;
        FatImageTreeInput input(reader, flags);
        FatPartInfo dst;
        init_dst_bpbx(dst, info_.bpbx, FatKind::Fat16, 0, 16 * 2048, 63, 255, 0, false);
        FatRebuildOptions options;
        options.checkCRC = true;
        options.bootIniSource = from;
        options.bootIniDestination = to;
        FileSectorDevice device(target);
        FatDestinationVolume volume(dst, device, 0, nullptr, options);
        volume.QrIniFAT();
        volume.rebuild(input, nullptr, nullptr);
        reader.CloneReceiveBoot();
        volume.QrCopyFAT();
        volume.QrSendBoot(reader.data(), false);
        EXPECT_EQ(runQuietly("fsck.fat -n " + target), 0);
        std::pair<std::string, std::string> back;
        for (auto [name, text] : {std::pair{"::/BOOT.INI", &back.first}, {"::/SUB/BOOT.INI", &back.second}}) {
            std::filesystem::remove(file("back.ini"));
            EXPECT_EQ(runQuietly("mcopy -n -i " + target + " " + name + " " + file("back.ini")), 0);
            *text = TestSupport::fileContent<std::string>(file("back.ini"));
        }
        return back;
    }

    TempFolder folder_{"tovrafatbootini"};
    FatPartInfo info_;
    std::vector<Record> records_;
};

TEST_F(FatBootIni, TheRootsBootIniFollowsThePartitionsNewNumber)
{
    std::string moved = kBootIni;
    for (const char* from : {"PARTITION(2)", "partition( 2)"}) {
        const std::size_t at = moved.find(from);
        moved[at + std::strlen(from) - 2] = '1';
    }
    struct Case {
        int from;
        int to;
        std::string root;
    };
    for (const Case& c : {Case{2, 1, moved}, Case{2, 2, kBootIni}, Case{-1, 1, kBootIni}, Case{4, 1, kBootIni},
                        Case{2, 10, kBootIni}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        const auto [root, sub] = restore(c.from, c.to);
        EXPECT_EQ(root, c.root);
        EXPECT_EQ(sub, kBootIni);
    }
}

} // namespace
} // namespace Tovra::Testing
