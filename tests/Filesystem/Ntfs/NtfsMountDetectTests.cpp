/*
 * Checks NTFS recognition, volume reading and mounting on image files that mkntfs formats, and
 * compares the engine's answers with what ntfslabel, ntfsinfo and ntfsfix say of the same image.
 * To reach states the tools do not make, helpers go from the boot sector to an MFT record, walk
 * its attributes to a byte offset in the image, and overwrite a few bytes there. The engine is
 * then asked again, either through a volume already open or through one loaded anew. Where the
 * engine itself writes, it must flush before a tool reads the image. Expected log text is caught
 * by a log manager that has to exist before the volume is loaded.
 */
#include "NtfsMountVolume.h"

#include "Core/ByteOrder.h"
#include "Core/LogManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFacets.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSFilesystemCursoryDetect.h"
#include "Filesystem/Ntfs/NTFSMFTBitmap.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Ntfs/NTFSVolumeFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <regex>
#include <sstream>
#include <vector>

using namespace Tovra::Filesystem;
using namespace NtfsTest;
using Tovra::Core::loadLittleEndian16;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::loadLittleEndian64;

namespace {

// The buffer starts as zeros and keeps the full length, so a range that runs past the end of the
// file comes back with a tail of zeros, not a shorter vector.
std::vector<std::uint8_t> ntfsMountDetectReadFile(const std::string& path, std::uint64_t offset, std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    return bytes;
}

void ntfsMountDetectWriteFile(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes)
{
    // Opening for input as well as output keeps the rest of the image: with output alone the file
    // would be cut to nothing. A file that does not exist is not created.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file offset of the value of $Volume's attribute of the type.
std::uint64_t volumeValueOffset(const std::string& image, std::uint32_t type)
{
    const auto boot = ntfsMountDetectReadFile(image, 0, 512);
    // Bytes per sector (offset 11) times sectors per cluster (offset 13) gives the cluster size,
    // for example 512 * 8 = 4096. The product is in bytes, as the MFT's place at offset 48 is
    // given in clusters.
    const std::uint64_t cluster = loadLittleEndian16(&boot[11]) * std::uint64_t{boot[13]};
    // $Volume is MFT record 3, so with records of 1024 bytes it starts 3072 bytes into the MFT.
    const std::uint64_t record = loadLittleEndian64(&boot[48]) * cluster + 3 * 1024;
    const auto bytes = ntfsMountDetectReadFile(image, record, 1024);
    // The 16-bit field at 20 of a record leads to its first attribute. Each attribute holds its
    // type at 0 and its whole length at 4, which leads to the next, until the type 0xFFFFFFFF ends
    // the list. A match is taken to be resident: its field at 20 is the distance from the
    // attribute header to the value.
    for (std::size_t offset = loadLittleEndian16(&bytes[20]); loadLittleEndian32(&bytes[offset]) != 0xFFFFFFFF;
         offset += loadLittleEndian32(&bytes[offset + 4])) {
        if (loadLittleEndian32(&bytes[offset]) == type)
            return record + offset + loadLittleEndian16(&bytes[offset + 20]);
    }
    return 0;
}

// The file offset of the header of the first attribute of the type in the
// MFT record (records of 1024 bytes), 0 when it has none.
std::uint64_t attributeHeaderOffset(const std::string& image, std::uint64_t recordNumber, std::uint32_t type)
{
    const auto boot = ntfsMountDetectReadFile(image, 0, 512);
    const std::uint64_t cluster = loadLittleEndian16(&boot[11]) * std::uint64_t{boot[13]};
    const std::uint64_t record = loadLittleEndian64(&boot[48]) * cluster + recordNumber * 1024;
    const auto bytes = ntfsMountDetectReadFile(image, record, 1024);
    // The same walk as for $Volume, but it stops once the type and length fields would no longer
    // fit in the 1024 bytes read. It gives the place of the header, not the value, so it also
    // serves non-resident attributes.
    for (std::size_t offset = loadLittleEndian16(&bytes[20]);
         offset + 8 <= bytes.size() && loadLittleEndian32(&bytes[offset]) != 0xFFFFFFFF;
         offset += loadLittleEndian32(&bytes[offset + 4])) {
        if (loadLittleEndian32(&bytes[offset]) == type)
            return record + offset;
    }
    return 0;
}

// The class log of the classes whose names begin with the prefix, at the
// verbose level, for the life of the object.
struct ClassLogOf {
    // The configuration server must be added before the manager is constructed. The class log gets
    // the address of text, so the manager may not outlive that member.
    explicit ClassLogOf(const char* prefix)
    {
        // The log manager reads its settings when it is made.
        services.addObject(new Tovra::Utilities::ConfigurationServer(), false);
        manager = new Tovra::Core::LogManager();
        services.addObject(manager, false);
        manager->addClassLog(prefix, &text, false);
        manager->setLevel(Tovra::Core::LogManager::kLevelVerbose);
    }
    // Runs before the members are destroyed, so the manager leaves the services and is deleted
    // while both services and text still exist.
    ~ClassLogOf()
    {
        services.removeObject(manager);
        delete manager;
    }
    Corvane::CorvaneMgr services{false};
    Tovra::Core::LogManager* manager = nullptr;
    std::ostringstream text;
};

// GoogleTest builds a new fixture for each test, so every test has a folder and an image of its
// own and may damage the image freely.
class NtfsMountDetect : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests can rely on
    // the tools and on an image labelled TovraVol.
    void SetUp() override
    {
        if (!haveNtfsTools() || run("command -v ntfslabel") != 0 || run("command -v ntfsinfo") != 0)
            GTEST_SKIP() << "ntfs-3g tools (mkntfs, ntfslabel, ntfsinfo) are not installed";
        ASSERT_TRUE(makeNtfs(image_, 8, "-L TovraVol"));
    }
    // Must stay above image_, whose initialiser uses it: members are initialised in the order of
    // declaration.
    Folder folder_;
    std::string image_ = folder_ / "volume.img";
};

TEST_F(NtfsMountDetect, LabelFormatAndDirtyBitAsTheToolsShow)
{
    VolumeRef volume = openVolume(image_);
    EXPECT_TRUE(looksLikeNTFS(volume));
    std::u16string label;
    ASSERT_TRUE(getVolumeLabel(volume, label));
    std::string toolLabel = output("ntfslabel -f '" + image_ + "' 2>/dev/null");
    // ntfslabel ends its output with a line break that is not part of the label. The label is
    // plain ASCII, so widening it char by char below gives the right UTF-16 text.
    while (!toolLabel.empty() && (toolLabel.back() == '\n' || toolLabel.back() == '\r'))
        toolLabel.pop_back();
    EXPECT_EQ(label, std::u16string(toolLabel.begin(), toolLabel.end()));

    FilesystemFormatType format = fsfUnknown;
    // Set to the opposite of the expected answer, as nt351 is further down, so that a call that
    // leaves its output untouched fails the test.
    bool dirty = true;
    ASSERT_TRUE(getFilesystemFormat(volume, format, dirty));
    EXPECT_NE(output("ntfsinfo -m -f '" + image_ + "' 2>/dev/null").find("Volume Version: 3.1"), std::string::npos);
    EXPECT_EQ(format, fsfNtfsWindowsXP);
    EXPECT_FALSE(dirty);
    std::uint16_t version = 0;
    bool nt351 = true;
    ASSERT_TRUE(getVolumeVersion(volume, version, nt351));
    // The major version is in the high byte and the minor in the low one: 3.1 is 0x0301.
    EXPECT_EQ(version, 0x0301);
    EXPECT_FALSE(nt351);

    NTFSRecogniseFacet facet;
    FilesystemInfoRef info = facet.recognise(volume);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->formatType, fsfNtfsWindowsXP);
    EXPECT_EQ(info->volumeName, u"TovraVol");
    EXPECT_TRUE(info->cleanlyShutdown);

    // ntfsfix leaves the volume marked for a disk check.
    ASSERT_EQ(run("ntfsfix '" + image_ + "'"), 0);
    ASSERT_NE(output("ntfsinfo -m -f '" + image_ + "' 2>/dev/null").find("Volume Flags: 0x0001"), std::string::npos);
    // The volume was opened before ntfsfix changed the image, so this passes only if the flags are
    // read from the image again and not kept from the first call.
    ASSERT_TRUE(getFilesystemFormat(volume, format, dirty));
    EXPECT_TRUE(dirty);
    info = facet.recognise(volume);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->cleanlyShutdown);

    // Other versions: 3.2 is no format this engine knows, yet it is read.
    const std::uint64_t information = volumeValueOffset(image_, 0x70);
    ASSERT_NE(information, 0u);
    struct VersionCase {
        std::uint8_t major, minor;
        FilesystemFormatType format;
    };
    for (const VersionCase& c : {VersionCase{3, 2, fsfUnknown}, VersionCase{3, 0, fsfNtfsWindows2000},
                                 VersionCase{1, 2, fsfNtfsWindowsNt40}}) {
        // The value of $VOLUME_INFORMATION has eight bytes before the major version, and the minor
        // version follows it at 9. The flags after them are left as ntfsfix set them.
        ntfsMountDetectWriteFile(image_, information + 8, {c.major, c.minor});
        ASSERT_TRUE(getFilesystemFormat(volume, format, dirty));
        EXPECT_EQ(format, c.format) << int(c.major) << "." << int(c.minor);
    }
}

TEST_F(NtfsMountDetect, EmptyLabelAndDamagedRecords)
{
    ASSERT_TRUE(makeNtfs(image_, 8));
    VolumeRef volume = openVolume(image_);
    // A label that is present but empty counts as success, and the old text in the output must be
    // replaced.
    std::u16string label = u"x";
    ASSERT_TRUE(getVolumeLabel(volume, label));
    EXPECT_EQ(label, u"");

    // A $VOLUME_INFORMATION of 16 bytes is passed over.
    const std::uint64_t information = volumeValueOffset(image_, 0x70);
    // The header of a resident attribute without a name takes 24 bytes, so it starts 24 before the
    // value, and its field at 16 is the value's length. The assertion on 12 proves that the right
    // place was found before anything is overwritten.
    const auto attribute = ntfsMountDetectReadFile(image_, information - 24, 24);
    ASSERT_EQ(loadLittleEndian32(&attribute[16]), 12u);
    ntfsMountDetectWriteFile(image_, information - 24 + 16, {16, 0, 0, 0});
    FilesystemFormatType format = fsfNtfs;
    bool dirty = false;
    EXPECT_FALSE(getFilesystemFormat(volume, format, dirty));
    // A failed call still sets the format: it was fsfNtfs before and must not keep that value.
    EXPECT_EQ(format, fsfUnknown);

    // A record whose update sequence does not match is not read.
    ntfsMountDetectWriteFile(image_, information - 24 + 16, {12, 0, 0, 0});
    // With the length back at 12 the record must read well again, so the failure that follows can
    // come from the update sequence alone.
    ASSERT_TRUE(getFilesystemFormat(volume, format, dirty));
    const auto boot = ntfsMountDetectReadFile(image_, 0, 512);
    const std::uint64_t record = loadLittleEndian64(&boot[48]) * 4096 + 3 * 1024;
    // The last two bytes of each 512-byte sector of a record on disk hold the update sequence
    // number. Bytes 510 and 511 end the first sector, and other values there make the record count
    // as torn.
    ntfsMountDetectWriteFile(image_, record + 510, {0x55, 0xAA});
    EXPECT_FALSE(getFilesystemFormat(volume, format, dirty));
    EXPECT_FALSE(getVolumeLabel(volume, label));
    // The damage is in record 3. The quick test still succeeds, while recognise below gives no
    // result for the same volume.
    EXPECT_TRUE(looksLikeNTFS(volume));

    EXPECT_FALSE(NTFSRecogniseFacet().recognise(volume));

    // No FILE record at the MFT's place.
    ntfsMountDetectWriteFile(image_, loadLittleEndian64(&boot[48]) * 4096, {'B', 'A', 'A', 'D'});
    EXPECT_FALSE(looksLikeNTFS(volume));
}

TEST_F(NtfsMountDetect, BootSectorFields)
{
    const auto original = ntfsMountDetectReadFile(image_, 0, 512);
    VolumeRef volume = openVolume(image_);
    struct FieldCase {
        std::size_t offset;
        std::uint8_t value;
        bool ntfs;
    };
    // Each case sets one byte. At 64 and 68 a negative value is a power of two: 0xF6 is -10, so
    // 2^10 = 1024 bytes, and 0xE1 is -31 and passes where 0xE0, -32, does not. Sector sizes are
    // little-endian: 0x04 at 12 gives 1024, 1 at 11 gives 513, and 0x12 at 12 gives 4608. Byte 47
    // is the top byte of the sector count, so 0xFF there makes the volume impossibly large.
    const std::vector<FieldCase> cases = {
        {13, 128, true}, {13, 3, false},   {13, 0, false},    {64, 0xF6, true}, {64, 0, false},    {64, 3, false},
        {64, 64, true},  {68, 0xE1, true}, {68, 0xE0, false}, {21, 0x00, true}, {14, 1, false},    {23, 1, false},
        {35, 1, false},  {3, 'n', false},  {12, 0x04, false}, {11, 1, false},   {12, 0x12, false}, {47, 0xFF, false},
    };
    for (const FieldCase& c : cases) {
        // A fresh copy for every case, so that changes do not add up. The sector is passed from
        // memory and the image itself stays whole.
        std::vector<std::uint8_t> boot = original;
        boot[c.offset] = c.value;
        // Large clusters: $MFTMirr moved where they still lie in the volume.
        if (c.offset == 13 && c.value == 128)
            boot[56] = 1, boot[57] = boot[58] = 0;
        EXPECT_EQ(isBootSectorNtfs(boot.data(), volume), c.ntfs) << c.offset << " = " << int(c.value);
    }
    // 512-byte sectors on a device of 4,096-byte blocks.
    EXPECT_FALSE(isBootSectorNtfs(original.data(), openVolume(image_, 4096)));
    EXPECT_FALSE(looksLikeNTFS(openVolume(image_, 4096)));
    EXPECT_FALSE(looksLikeNTFS(nullptr));
    EXPECT_FALSE(getSystemMFTRecord(nullptr, 3));
}

// A volume with its stream server and $Volume loaded, as the mount has them.
struct LoadedVolumeFile : LoadedVolume {
    // The base is built first, so the address of volume is that of a finished object when file
    // receives it. On the way out file is destroyed before the volume it points to.
    explicit LoadedVolumeFile(const std::string& image, bool writable = false)
        : LoadedVolume(image, writable), file(&volume)
    {
    }
    NTFSVolumeFile file;
};

TEST_F(NtfsMountDetect, VolumeFileReadsAndWritesLabelVersionAndChkdskBit)
{
    ASSERT_TRUE(makeNtfs(image_, 8, "-L TovraVolume"));
    {
        // The block ends the life of the loaded volume before the tools open the image, and the
        // second block loads it anew, so its answers come from the disk and not from the first
        // object.
        LoadedVolumeFile loaded(image_, true);
        ASSERT_TRUE(loaded.ok);
        ASSERT_TRUE(loaded.file.detect());
        EXPECT_EQ(loaded.file.getVolumeName(), u"TovraVolume");
        EXPECT_EQ(loaded.file.getVersionString(), u"3.1");
        EXPECT_FALSE(loaded.file.getChkdskBitState());
        loaded.file.setVolumeName(u"X");
        loaded.file.setChkdskBitState(true);
        EXPECT_TRUE(loaded.file.getChkdskBitState());
        // The changes have to be in the image before ntfslabel and ntfsinfo read it.
        ASSERT_TRUE(loaded.volume.getStreamServer()->flush());
    }
    EXPECT_EQ(output("ntfslabel -f '" + image_ + "' 2>/dev/null"), "X\n");
    EXPECT_NE(output("ntfsinfo -m -f '" + image_ + "' 2>/dev/null").find("Volume Flags: 0x0001"), std::string::npos);
    {
        LoadedVolumeFile loaded(image_, true);
        ASSERT_TRUE(loaded.ok && loaded.file.detect());
        EXPECT_EQ(loaded.file.getVolumeName(), u"X");
        EXPECT_TRUE(loaded.file.getChkdskBitState());
        loaded.file.setChkdskBitState(false);
        // The minor version is printed as a whole decimal number, so 3.10 differs from 3.1. The
        // version goes back to 3.1 before the flush.
        loaded.file.setVersion(3, 10);
        EXPECT_EQ(loaded.file.getVersionString(), u"3.10");
        loaded.file.setVersion(3, 1);
        loaded.file.setVolumeName(u"");
        ASSERT_TRUE(loaded.volume.getStreamServer()->flush());
    }
    EXPECT_EQ(output("ntfslabel -f '" + image_ + "' 2>/dev/null"), "\n");
    // With -n ntfsfix writes nothing, so the flags read next are the ones the engine left.
    EXPECT_EQ(run("ntfsfix -n '" + image_ + "'"), 0);
    EXPECT_NE(output("ntfsinfo -m -f '" + image_ + "' 2>/dev/null").find("Volume Flags: 0x0000"), std::string::npos);
}

TEST_F(NtfsMountDetect, StreamServerLogsWhatItCannotLoad)
{
    ClassLogOf classLog("NTFSStreamServer");
    std::ostringstream& log = classLog.text;

    // $Volume's bit clear in the MFT bitmap (its first cluster): reported, and the mount goes on.
    const std::uint64_t bitmap = attributeHeaderOffset(image_, 0, 0xB0);
    ASSERT_NE(bitmap, 0u);
    const auto header = ntfsMountDetectReadFile(image_, bitmap, 80);
    ASSERT_EQ(header[8], 1) << "mkntfs keeps the MFT bitmap non-resident";
    // The field at 32 of a non-resident header is the distance to the run list.
    const auto runs = ntfsMountDetectReadFile(image_, bitmap + loadLittleEndian16(&header[32]), 16);
    // The low half of a run's first byte is the size of its length field, the high half the size
    // of its cluster field, which comes second. For example 21 01 34 12 has one length byte and
    // two cluster bytes, which give cluster 0x1234. The first run counts from zero, so the number
    // needs no base added.
    const unsigned lengthBytes = runs[0] & 0x0F;
    const unsigned offsetBytes = runs[0] >> 4;
    std::uint64_t lcn = 0;
    for (unsigned i = 0; i < offsetBytes; ++i)
        lcn |= std::uint64_t{runs[1 + lengthBytes + i]} << (8 * i);
    const auto boot = ntfsMountDetectReadFile(image_, 0, 512);
    const std::uint64_t bits = lcn * loadLittleEndian16(&boot[11]) * boot[13];
    auto first = ntfsMountDetectReadFile(image_, bits, 1);
    // Bit 3 of the first byte stands for record 3, $Volume. The byte read before is kept to put
    // back after the check.
    ntfsMountDetectWriteFile(image_, bits, {static_cast<std::uint8_t>(first[0] & ~0x08)});
    {
        LoadedVolume loaded(image_);
        EXPECT_TRUE(loaded.ok);
    }
    EXPECT_EQ(log.str(), "$Volume not allocated in bitmap!\n");
    ntfsMountDetectWriteFile(image_, bits, first);

    // The attribute is hidden by changing its type code: 0xB0 becomes 0x0100 and 0x80 becomes
    // 0x81, stored low byte first. Its length stays, so a walk over the record still reaches the
    // attributes after it.
    struct Damage {
        const char* what;
        std::uint64_t record;
        std::uint32_t type;
        std::uint8_t renamed[4];
        const char* line;
    };
    for (const Damage& d :
         {Damage{"no $BITMAP of $MFT", 0, 0xB0, {0x00, 0x01, 0, 0}, "Master File Table $BITMAP stream doesn't exist!!"},
          Damage{"no $DATA of $MFTMirr",
                 1,
                 0x80,
                 {0x81, 0, 0, 0},
                 "Master File Table Mirror $DATA stream doesn't exist!!"}}) {
        SCOPED_TRACE(d.what);
        ASSERT_TRUE(makeNtfs(image_, 8));
        const std::uint64_t at = attributeHeaderOffset(image_, d.record, d.type);
        ASSERT_NE(at, 0u);
        ntfsMountDetectWriteFile(image_, at, {d.renamed, d.renamed + 4});
        // Drops what the case before logged, as the comparison is with the whole text.
        log.str("");
        LoadedVolume loaded(image_);
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(log.str(), std::string("Failed to detect NTFS Stream Server: ") + d.line + "\n");
    }
}

TEST_F(NtfsMountDetect, RecordBitmapLogsItsSizes)
{
    // Made before the volume, because the first lines expected are written while the volume loads.
    ClassLogOf classLog("NTFSRecordBitmap");
    LoadedVolume loaded(image_, true);
    ASSERT_TRUE(loaded.ok);
    // The MFT's own sizes as ntfsinfo gives them: its $DATA, then its $BITMAP.
    const std::string info = output("ntfsinfo -f -i 0 '" + image_ + "' 2>/dev/null");
    std::vector<std::uint64_t> dataSize, allocatedSize;
    const std::regex sizeLine("\t(Data|Allocated) size:\\s+(\\d+) ");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), sizeLine); it != std::sregex_iterator(); ++it)
        ((*it)[1] == "Data" ? dataSize : allocatedSize).push_back(std::stoull((*it)[2]));
    // Record 0 has four attributes: standard information, file name, $DATA and $BITMAP. ntfsinfo
    // gives a data size for each, but an allocated size only for the two non-resident ones. So
    // $DATA is at 2 and 0 in the lists, and $BITMAP at 3 and 1. Another count would make these
    // indexes wrong.
    ASSERT_EQ(dataSize.size(), 4u) << info;
    ASSERT_EQ(allocatedSize.size(), 2u) << info;
    // One byte of the bitmap covers eight records. The stream lengths further down are divided by
    // 1024 to count records as well.
    const std::string bits = std::to_string(dataSize[3] * 8);
    EXPECT_EQ(classLog.text.str(),
              "Detected Record Bitmap State for file record 0 on detection\nMapped Stream allocated length: " +
                  std::to_string(allocatedSize[0]) + "\nMapped Stream file length     : " +
                  std::to_string(dataSize[2]) + "\nBitmap size                   : " + bits +
                  "\nBitmap Stream allocated length: " + std::to_string(allocatedSize[1]) +
                  "\nBitmap Stream file length     : " + std::to_string(dataSize[3]) +
                  "\n\nOn detection: Bitmap length in bits: " + bits +
                  "\n              Bitmap stream length : " + std::to_string(dataSize[2] / 1024) +
                  "\n              Bitmap alloc length  : " + std::to_string(allocatedSize[0] / 1024) + "\n");

    NTFSMFTBitmap& bitmap = *loaded.volume.getStreamServer()->getMFTBitmap();
    const std::uint64_t size = bitmap.getBitmapSize();
    const std::string from = std::to_string(size);
    const std::string to = std::to_string(size + 64);
    struct Resize {
        std::uint64_t proposed;
        std::string lines;
    };
    // The cases build on each other and must keep this order. Sizes are rounded up to 64 bits:
    // from 256, asking for 257 extends to 320, asking for 258 rounds to 320 again and changes
    // nothing, and asking for 256 cuts back. The call that changes nothing also returns true.
    for (const Resize& r :
         {Resize{size + 1, "Setting bitmap size to proposed size of " + std::to_string(size + 1) +
                               " bits\n   - existing size is " + from +
                               "\n   - size alteration granularity is 64\n   - extending bitmap size from " + from +
                               " to " + to + " bits\n"},
          Resize{size + 2, "   - proposed size rounding failed to result in significant size alteration granularity\n"},
          Resize{size, "   - truncating bitmap size from " + to + " to " + from + " bits\n"}}) {
        classLog.text.str("");
        EXPECT_TRUE(bitmap.setBitmapSize(r.proposed));
        EXPECT_EQ(classLog.text.str(), r.lines);
    }
}

TEST_F(NtfsMountDetect, VolumeFileWithoutItsAttributes)
{
    // An odd-length label gives its whole units.
    const std::uint64_t nameValue = volumeValueOffset(image_, 0x60);
    ASSERT_NE(nameValue, 0u);
    // TovraVol takes 16 bytes as UTF-16. A length of 15 leaves seven whole units and one odd byte,
    // which is dropped.
    ntfsMountDetectWriteFile(image_, nameValue - 24 + 16, {15, 0, 0, 0});
    {
        LoadedVolumeFile loaded(image_);
        ASSERT_TRUE(loaded.ok && loaded.file.detect());
        EXPECT_EQ(loaded.file.getVolumeName(), u"TovraVo");
    }
    const std::uint64_t information = volumeValueOffset(image_, 0x70);
    // Turns the type 0x70 into 0x71, so no $VOLUME_INFORMATION is found. The stream server still
    // loads, and it is detect of the volume file that fails.
    ntfsMountDetectWriteFile(image_, information - 24, {0x71});
    LoadedVolumeFile loaded(image_);
    ASSERT_TRUE(loaded.ok);
    EXPECT_FALSE(loaded.file.detect());
    // A read-only volume's label and chkdsk bit are not changed.
    FilesystemStatus status;
    loaded.volume.setChkdskBit(status);
    EXPECT_EQ(status.code(), FilesystemStatus::fsFilesystemNotWriteable);
}

TEST_F(NtfsMountDetect, MountRefusesDirtyAndNewerVolumes)
{
    struct MountCase {
        const char* what;
        std::uint8_t major, minor, flags;
        std::int32_t force;
        std::int32_t status;
    };
    const std::uint64_t information = volumeValueOffset(image_, 0x70);
    for (const MountCase& c : {MountCase{"dirty", 3, 1, 1, forceNone, FilesystemStatus::fsMayNotBeConsistent},
                               MountCase{"dirty, forced", 3, 1, 1, 1, FilesystemStatus::fsOk},
                               MountCase{"3.2", 3, 2, 0, forceNone, FilesystemStatus::fsVersionNotSupported},
                               MountCase{"1.1", 1, 1, 0, forceNone, FilesystemStatus::fsVersionNotSupported},
                               MountCase{"3.1", 3, 1, 0, forceNone, FilesystemStatus::fsOk}}) {
        SCOPED_TRACE(c.what);
        // Writes the version and the low byte of the flags, where bit 0 is the dirty mark. All
        // three bytes are set each time, so no case depends on the one before.
        ntfsMountDetectWriteFile(image_, information + 8, {c.major, c.minor, c.flags});
        NTFSMountFacet facet;
        FilesystemStatus status;
        auto info = std::make_shared<FilesystemInfo>();
        const FileBasedFilesystemRef volume = facet.mount(status, openVolume(image_), info, mountReadOnly, c.force);
        EXPECT_EQ(status.code(), c.status);
        // A volume is returned exactly when the status is fsOk. A refused mount must give null as
        // well as its reason.
        EXPECT_EQ(volume != nullptr, c.status == FilesystemStatus::fsOk);
        if (volume) {
            EXPECT_TRUE(volume->getRootDirectory());
            EXPECT_EQ(volume->getMountType(), mountReadOnly);
            EXPECT_EQ(info->formatType, fsfNtfsWindowsXP);
        }
    }
    // A boot sector of zeros is no NTFS at all, which has a status of its own, apart from the one
    // for an unsupported version. No info object is passed here.
    std::vector<std::uint8_t> zeros(512);
    ntfsMountDetectWriteFile(image_, 0, zeros);
    NTFSMountFacet facet;
    FilesystemStatus status;
    EXPECT_FALSE(facet.mount(status, openVolume(image_), nullptr, mountReadOnly, forceNone));
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported);
}

// The value of a "label: value" line of a tool or of the volume block.
std::string ntfsMountDetectField(const std::string& text, const std::string& label)
{
    // Takes the first place where the label is followed by a colon and a space, skips those two
    // characters and reads to the end of the line, or of the text when no line break follows. A
    // missing label gives a text that names it, so a failed comparison shows which one was absent.
    const std::size_t at = text.find(label + ": ");
    if (at == std::string::npos)
        return "(missing " + label + ")";
    const std::size_t start = at + label.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

TEST_F(NtfsMountDetect, VolumeBlockShowsTheGeometryNtfsinfoShows)
{
    ASSERT_TRUE(makeNtfs(image_, 16, "-L Diag\u00e9"));
    NTFSFilesystem volume(openVolume(image_), 0x0300);
    FilesystemStatus status;
    try {
        volume.detect(mountReadOnly, forceNone, status, nullptr);
    } catch (const XNTFSUnexpectedError&) {
        // Mounting stops before the directories; $Volume is loaded.
    }
    std::ostringstream block;
    volume.diagnosticDisplay(block);
    const std::string text = block.str();
    const std::string tool = output("ntfsinfo -m -f '" + image_ + "' 2>/dev/null");
    // Labels are right-aligned: 26 spaces and the 13 characters of the label with its colon and
    // space make 39.
    EXPECT_EQ(text.substr(0, 39), std::string(26, ' ') + "Volume Name: ");
    EXPECT_EQ(ntfsMountDetectField(text, "Volume Name"), "Diag");
    EXPECT_EQ(ntfsMountDetectField(text, "Volume Version"), ntfsMountDetectField(tool, "Volume Version"));
    EXPECT_EQ(ntfsMountDetectField(text, "Chkdsk bit"), "unset");
    EXPECT_EQ(ntfsMountDetectField(text, "Log File state"), "flushed");
    EXPECT_EQ(ntfsMountDetectField(text, "bytesPerSector"), ntfsMountDetectField(tool, "Sector Size"));
    EXPECT_EQ(ntfsMountDetectField(text, "bytesPerCluster"), ntfsMountDetectField(tool, "Cluster Size"));
    EXPECT_EQ(ntfsMountDetectField(text, "totalClusters"), ntfsMountDetectField(tool, "Volume Size in Clusters"));
    EXPECT_EQ(ntfsMountDetectField(text, "mftStartLcn"),
              ntfsMountDetectField(tool, "LCN of Data Attribute for FILE_MFT"));
    EXPECT_EQ(ntfsMountDetectField(text, "mft2StartLcn"),
              ntfsMountDetectField(tool, "LCN of Data Attribute for File_MFTMirr"));
    EXPECT_EQ(ntfsMountDetectField(text, "bytesPerFileRecordSegment"), ntfsMountDetectField(tool, "MFT Record Size"));
    EXPECT_EQ(ntfsMountDetectField(text, "defaultBytesPerIndexAllocationBuffer"),
              ntfsMountDetectField(tool, "Index Block Size"));
    // A record of 1024 bytes is smaller than a cluster of 4096, so the count of clusters per
    // record is 0 and the inverse, 4096 / 1024 = 4, carries the information.
    EXPECT_EQ(ntfsMountDetectField(text, "clustersPerFileRecordSegment"), "0");
    EXPECT_EQ(ntfsMountDetectField(text, "fileRecordsPerCluster"), "4");
    // This label has 37 characters, as many as the 26 spaces and 11 letters of the first one, so
    // it fills the column and follows the line break without padding.
    EXPECT_NE(text.find("\ndefaultBlocksPerIndexAllocationBuffer: "), std::string::npos);
    // The padding must not leave a changed fill character on the caller's stream.
    EXPECT_EQ(block.fill(), ' ');
}

} // namespace
