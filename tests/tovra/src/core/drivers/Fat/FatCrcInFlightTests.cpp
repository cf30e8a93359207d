// A file's CRC is compared while the files after it are read: a bad CRC
// ends a restore and a check with the error a comparison at the file's end
// gave, before damage further on, and the destination holds what that
// restore wrote; an intact stream restores to the same bytes, however
// little may wait behind the CRCs in flight. Volumes made by mkfs.fat and
// mtools, captured by the walk, results read with fsck.fat and mcopy.
#include "EngineErrorFixture.h"
#include "LogFilesSupport.h"
#include "TestSupport/FileContent.h"
#include "drivers/Fat/FatTestSupport.h"
#include "TovraImageFile/TovraImageFileCommon/CrcComparisons.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/drivers/Fat/FatCapture.h"
#include "tovra/src/core/drivers/Fat/FatRebuild.h"
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace Tovra::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes noise(std::size_t size, std::uint32_t seed)
{
    Bytes data(size);
    for (std::uint8_t& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<std::uint8_t>(seed >> 16);
    }
    return data;
}

struct Outcome {
    int type = 0;
    int id = 0;
    std::string text;
    Bytes destination;
};

class FatCrcInFlight : public FatRestoreFixture {
protected:
    std::string file(const std::string& name) const { return folder_.file(name); }

    // The stream restored onto a blank volume of the source's size, or
    // checked with inFlight CRCs in flight.
    Outcome restore(const std::vector<Record>& records, const ImageKey& key, std::size_t inFlight, bool check,
                    const std::set<std::uint64_t>& failingWrites = {})
    {
        const std::string to = file("target.img");
        EXPECT_EQ(runQuietly("rm -f " + to + " && truncate -s " + std::to_string(kMegabytes) + "M " + to), 0);
        StreamSource stream;
        for (const Record& r : records)
            stream.add(r.type, r.data, r.sub, r.byte2, key);
        FatRecordReader reader(stream, 0, key);
        FatStreamFlags flags;
        flags.sourceFat32 = true;
        Outcome outcome;
        try {
            reader.CloneReceiveBoot();
            FatImageTreeInput input(reader, flags);
            if (check) {
                checkFatTree(input, false, nullptr, inFlight);
            } else {
                FatPartInfo dst;
                init_dst_bpbx(dst, info_.bpbx, FatKind::Fat32, 0, kMegabytes * 2048, 63, 255, 0, false);
                FatRebuildOptions options;
                options.sourceFat32 = true;
                FileSectorDevice device(to);
                device.failingWrites = failingWrites;
                FatDestinationVolume volume(dst, device, 0, nullptr, options);
                volume.QrIniFAT();
                volume.rebuild(input, nullptr, nullptr);
                reader.CloneReceiveReserved();
                const Bytes reserved(reader.data(), reader.data() + kReservedRecordBytes);
                reader.CloneReceiveBoot();
                volume.QrCopyFAT();
                volume.QrSendReserved(reserved.data(), 0, 0);
                volume.QrSendBoot(reader.data(), true);
            }
        } catch (const GError& e) {
            outcome = {e.getType(), e.getId(), e.getText(), {}};
        }
        outcome.destination = TestSupport::fileContent<Bytes>(to);
        return outcome;
    }

    // A FAT32 volume of 512-byte clusters with files of mixed sizes, and
    // its records as a capture sends them. A directory of many entries
    // grows into clusters whose FAT sectors were written long
    // before; files are long enough for the CRC threads between small ones.
    void captureVolume()
    {
        const std::string source = file("source.img");
        ASSERT_EQ(runQuietly("truncate -s " + std::to_string(kMegabytes) + "M " + source + " && mkfs.fat -F 32 -s 1 " +
                             source),
                  0);
        const std::size_t sizes[] = {700000, 100, 3000, 300000, 1, 40000, 1500000, 513, 90000, 12000, 250000, 7};
        ASSERT_EQ(runQuietly("mmd -i " + source + " ::/Sub"), 0);
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            const std::string name = (i % 2 == 0 ? "::/Sub/A long name " : "::/F") + std::to_string(i) + ".bin";
            files_.emplace_back(name, noise(sizes[i], static_cast<std::uint32_t>(i + 1)));
            std::ofstream(file("put.bin"), std::ios::binary)
                .write(reinterpret_cast<const char*>(files_.back().second.data()),
                       static_cast<std::streamsize>(files_.back().second.size()));
            ASSERT_EQ(runQuietly("mcopy -i " + source + " " + file("put.bin") + " '" + name + "'"), 0);
        }
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(runQuietly("mcopy -i " + source + " " + file("put.bin") + " '::/Sub/Small " +
                                 std::to_string(i) + " of many'"),
                      0);

        std::array<std::uint8_t, 512> boot{};
        std::ifstream(source, std::ios::binary).read(reinterpret_cast<char*>(boot.data()), 512);
        std::uint64_t gflags = 0;
        std::uint8_t id = 0x0C;
        ASSERT_EQ(ReadBiosParameterBlock(info_, boot.data(), 0, kMegabytes * 2048, gflags, id, true).result, 0);
        ASSERT_EQ(info_.FatType, 32);
        FileSectorDevice device(source);
        FatSourceVolume volume(info_, device, 0);
        RecordingSink sink;
        FatCaptureOptions capture;
        capture.checkCRC = true;
        FatCapture walk(volume, &sink, nullptr, nullptr, capture);
        walk.sendBoot(boot.data());
        walk.QrSendDir();
        Bytes reserved(kReservedRecordBytes);
        ASSERT_TRUE(device.read(0, 32, reserved.data()));
        walk.sendReserved(reserved.data());
        walk.sendBoot(boot.data());
        records_ = sink.records;
    }

    // The restored volume passes fsck.fat and holds every file.
    void expectFiles()
    {
        const std::string target = file("target.img");
        EXPECT_EQ(runQuietly("fsck.fat -n " + target), 0);
        for (const auto& [name, bytes] : files_) {
            SCOPED_TRACE(name);
            std::filesystem::remove(file("back.bin"));
            ASSERT_EQ(runQuietly("mcopy -n -i " + target + " '" + name + "' " + file("back.bin")), 0);
            EXPECT_TRUE(TestSupport::fileContent<Bytes>(file("back.bin")) == bytes);
        }
    }

    static constexpr int kMegabytes = 40;
    TempFolder folder_{"tovrafatcrc"};
    FatPartInfo info_;
    std::vector<std::pair<std::string, Bytes>> files_;
    std::vector<Record> records_;
};

TEST_F(FatCrcInFlight, ABadCrcEndsTheCheckAsAComparisonAtTheFilesEndDidAndTheRestoreAtTheSameFile)
{
    ASSERT_NO_FATAL_FAILURE(captureVolume());
    const std::vector<Record>& records = records_;
    // The first data record and the CRC record of each file with data, in stream order.
    struct FileRecords {
        std::size_t data;
        std::size_t crc;
    };
    std::vector<FileRecords> withData;
    for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i].type == kFatFileData && records[i - 1].type == kFatDirEntry) {
            std::size_t crc = i;
            while (records[crc].type != kFatFileCrc)
                ++crc;
            withData.push_back({i, crc});
        }
    ASSERT_GE(withData.size(), 40u);

    struct Damage {
        const char* what;
        std::size_t file;
        bool storedCrc;    // the CRC record's copies, not the data
        bool laterDamaged; // the type of a data record after it damaged too
    };
    const std::size_t last = withData.size() - 1;
    const Damage damages[] = {
        {"the first file", 0, false, false},
        {"a middle file", withData.size() / 2, false, false},
        {"the last file", last, false, false},
        {"the stored CRC of a middle file", withData.size() / 2, true, false},
        {"the first file, a later record damaged too", 0, false, true},
    };
    // As many in flight as ever, and a few: the oldest compared while the walk goes on.
    const std::size_t ways[] = {CrcComparisons::kMostPending, 2};

    for (const ImageKey key : {ImageKey{}, ImageKey{true, 0x5A3C}}) {
        for (const Damage& d : damages) {
            std::vector<Record> damaged = records;
            if (d.storedCrc) {
                Bytes& crc = damaged[withData[d.file].crc].data;
                crc[1] ^= 0x10;
                crc[5] ^= 0x10;
            } else {
                Bytes& data = damaged[withData[d.file].data].data;
                data[std::min<std::size_t>(100, data.size() - 1)] ^= 0x08;
            }
            if (d.laterDamaged)
                damaged[withData[d.file + 3].data].type = 0x77;
            SCOPED_TRACE(testing::Message() << d.what << (key.scrambled ? ", scrambled" : ""));
            const Outcome restored = restore(damaged, key, 0, false);
            const Outcome atEnd = restore(damaged, key, 0, true);
            for (const Outcome* o : {&restored, &atEnd}) {
                EXPECT_EQ(o->type, GError::ImageCorrupt);
                EXPECT_EQ(o->id, kFatCrcMismatch);
                EXPECT_NE(o->text.find("CRC32 error"), std::string::npos) << o->text;
            }
            EXPECT_EQ(restored.text, atEnd.text) << "the restore and the check name the same file";
            for (const std::size_t inFlight : ways) {
                SCOPED_TRACE(testing::Message() << inFlight << " in flight");
                const Outcome deferred = restore(damaged, key, inFlight, true);
                EXPECT_EQ(deferred.type, atEnd.type);
                EXPECT_EQ(deferred.id, atEnd.id);
                EXPECT_EQ(deferred.text, atEnd.text);
                EXPECT_TRUE(deferred.destination == atEnd.destination) << "a check writes nothing";
            }
        }
        SCOPED_TRACE(key.scrambled ? "intact, scrambled" : "intact");
        for (const std::size_t inFlight : ways)
            EXPECT_EQ(restore(records, key, inFlight, true).id, 0);
        const Outcome restored = restore(records, key, 0, false);
        ASSERT_EQ(restored.id, 0) << restored.text;
        expectFiles();
    }
}

// A destination sector that fails to write: its clusters are marked bad
// and the file's data moves on, its CRC compared as before.
TEST_F(FatCrcInFlight, ADataWriteThatFailsMovesTheFileToOtherClusters)
{
    ASSERT_NO_FATAL_FAILURE(captureVolume());
    const std::set<std::uint64_t> failing = {info_.data_sector + 4000};
    const Outcome restored = restore(records_, ImageKey{}, 0, false, failing);
    ASSERT_EQ(restored.id, 0) << restored.text;
    expectFiles();
}

} // namespace
} // namespace Tovra::Testing
