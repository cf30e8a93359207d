// The NTFS driver's questions about a partition, over volumes made by mkntfs
// and read back with ntfsinfo and ntfslabel, and its "NTFS details" section.
#include "format/ImageLayout/ImageFileFixture.h"
#include "NtfsTestImage.h"
#include "images/SpanFiles/HostVolumeFixture.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/Grub/GrubHolder.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/drivers/Lilo/LiloHolder.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"
#include "tovra/src/core/base/TransferOptions.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

using namespace NtfsTest;
using namespace Tovra::Ntfs;

namespace {

// Formats small NTFS volumes into image files, hangs each on a ClonePoint as its only partition
// and compares the answers of DcNtfs with the NTFS tools' output or fixed expectations. attach()
// links volume and driver: it puts the file into the source's drive record, which the questions
// read and partly update. Drivers are made per case, while the engine flags, the remembered answer
// and the question callback outlive them and have to be put back. The second fixture first
// captures a volume to an image, then asks the same questions of that image.
class NtfsQuestionTest : public Tovra::Testing::ImageFileFixture {
protected:
    void SetUp() override
    {
        // The base goes first because the clone points below need its services. When the tools are
        // missing, the skip returns before they are made, and TearDown then resets empty pointers.
        ImageFileFixture::SetUp();
        if (!haveNtfsTools())
            GTEST_SKIP() << "mkntfs and the ntfs-3g tools are not installed";
        source = std::make_unique<Tovra::ClonePoint>();
        destination = std::make_unique<Tovra::ClonePoint>();
        source->setTransferOption(Tovra::OPTION_PART_TO_FILE);
    }

    // The volume as partition 0 of the source point's disk.
    Tovra::ImagePartitionRecord& attach(const std::string& image, std::uint8_t systemId = 0x07)
    {
        auto device = std::make_shared<FileDevice>(image);
        Tovra::ImageDriveRecord& drive = source->getDriveRecord();
        drive.drive = 0x80;
        // Each call replaces the whole list, so the new volume is at index 0 whatever an earlier
        // case attached.
        drive.partitions.clear();
        Tovra::ImagePartitionRecord entry;
        entry.partitionLink = std::make_shared<FileVolume>(device);
        entry.firstSector = 2048;
        entry.sectorCount = static_cast<std::int64_t>(device->getBlockCount());
        entry.order = 1;
        entry.systemId = systemId;
        drive.partitions.push_back(std::move(entry));
        // The reference points into the vector and dies with the next attach(), which clears it. A
        // reference to the drive record itself stays good.
        return drive.partitions.back();
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the clone points go while the base's services still stand.
        source.reset();
        destination.reset();
        ImageFileFixture::TearDown();
    }

    Folder folder;
    // Made once the services exist.
    std::unique_ptr<Tovra::ClonePoint> source;
    // Handed to the drivers as their other side; no test of this fixture attaches a volume to it.
    std::unique_ptr<Tovra::ClonePoint> destination;
};

TEST_F(NtfsQuestionTest, ClusterSizeAndLabelAreThoseTheNtfsToolsRead)
{
    struct Case {
        const char* options;
        const char* label; // as the program shows it
    };
    // The last case sets no label: ntfslabel then gives an empty line, while the driver is
    // expected to show "No name".
    for (const Case c : {Case{"-c 512 -L Data", "Data"}, Case{"-c 4096 -L SYSTEM", "SYSTEM"},
                         Case{"-c 65536", "No name"}}) {
        SCOPED_TRACE(c.options);
        const std::string image = folder / "vol.img";
        ASSERT_TRUE(makeNtfs(image, 64, c.options));
        const std::string info = output("ntfsinfo -m '" + image + "'");
        const std::size_t at = info.find("Cluster Size: ");
        // Has to stop the test here: npos + 14 wraps round to 13, and the number would be parsed
        // from unrelated text.
        ASSERT_NE(at, std::string::npos) << info;
        // The searched text is 14 characters long, so the substring begins at the number, and
        // stoll stops at the first character that is no digit.
        const std::int64_t clusterSize = std::stoll(info.substr(at + 14));
        std::string label = output("ntfslabel '" + image + "'");
        // Keeps the first line only. Without a newline find gives npos and the whole output stays,
        // so empty output gives an empty label.
        label = label.substr(0, label.find('\n'));

        Tovra::ImagePartitionRecord& entry = attach(image);
        DcNtfs driver(source.get(), destination.get(), nullptr);
        EXPECT_EQ(driver.getClusterSize(entry, 0, false), clusterSize);
        EXPECT_EQ(driver.getVolumeLabel(entry, source->getDriveRecord(), 0, false), label.empty() ? "No name" : label);
        // The check above compares with the tool, this one with the label asked for, so a label
        // that never reached the volume shows up too.
        EXPECT_EQ(driver.getVolumeLabel(entry, source->getDriveRecord(), 0, false), c.label);
        // attach() sets neither the NTFS flag nor a used count; both are there because asking the
        // questions fills in the record.
        EXPECT_NE(entry.gflags & CF_NTFS, 0u);
        EXPECT_GT(entry.sectorsUsed, 0);
    }
}

TEST_F(NtfsQuestionTest, PartitionCheckCountsTheVolumeAndRefusesAnUnreadableOne)
{
    const std::string image = folder / "vol.img";
    ASSERT_TRUE(makeNtfs(image, 32, "-L Check"));
    // Attached with another type than 0x07 so that the outcome shows: a successful check rewrites
    // the type, a failed one leaves 0x06.
    Tovra::ImagePartitionRecord& entry = attach(image, 0x06);
    Tovra::ImageDriveRecord& drive = source->getDriveRecord();
    // A start other than zero tells adding from overwriting: with N used sectors the check has to
    // leave 100 + N.
    drive.estimatedUsed = 100;
    {
        // This driver keeps the volume open, so its block ends before the image file is rewritten
        // below.
        DcNtfs driver(source.get(), destination.get(), nullptr);
        ASSERT_TRUE(driver.CheckNTFSPartition(drive, entry, 0, true));
        EXPECT_EQ(entry.systemId, 0x07);
        EXPECT_NE(entry.gflags & CF_NTFS, 0u);
        EXPECT_GT(entry.sectorsUsed, 0);
        EXPECT_EQ(drive.estimatedUsed, 100u + static_cast<std::uint64_t>(entry.sectorsUsed));

        // The volume stays open: the section lists it.
        std::ostringstream out;
        writeNtfsDetails(driver, out);
        const std::string text = out.str();
        for (const char* line : {"\nNTFS details:\n", "\t loadExact = 0\n", "\tNTFS volume 0\n",
                                 "\tflags....................Volume OK\n", "\tdrive....................0x80\n",
                                 "\tvolumeLabel..............[Check]\n", "\tclustersize..............4096\n",
                                 "\t\tname....................[NTFS    ]\n", "\t\tblocksize...............512\n",
                                 "Cluster Allocation Map"})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }

    // A volume whose boot sector is gone: no answer, nothing counted.
    std::vector<std::uint8_t> bytes = readFile(image);
    std::fill(bytes.begin(), bytes.begin() + 512, 0);
    writeFile(image, bytes);
    // Clears the partition list, so entry from above must not be used from here on; drive still
    // refers to the same record.
    Tovra::ImagePartitionRecord& broken = attach(image, 0x06);
    DcNtfs driver(source.get(), destination.get(), nullptr);
    EXPECT_FALSE(driver.CheckNTFSPartition(drive, broken, 0, true));
    EXPECT_EQ(broken.systemId, 0x06);
    // -1 and the empty string mean no answer. A readable volume without a label gives "No name"
    // instead.
    EXPECT_EQ(driver.getClusterSize(broken, 0, false), -1);
    EXPECT_EQ(driver.getVolumeLabel(broken, drive, 0, false), "");
    std::ostringstream out;
    writeNtfsDetails(driver, out);
    EXPECT_EQ(out.str().find("NTFS volume"), std::string::npos) << "an empty table lists no volume";
}

TEST_F(NtfsQuestionTest, ExactLayoutOnlyWithTheSwitchAndForDriverCopies)
{
    const std::string image = folder / "vol.img";
    ASSERT_TRUE(makeNtfs(image, 32));
    attach(image);
    Tovra::ImageDriveRecord& drive = source->getDriveRecord();
    for (const bool exact : {false, true}) {
        DcNtfs driver(source.get(), destination.get(), nullptr);
        // The switch belongs to the driver object, so each pass sets it on a new one.
        driver.values.loadExact = exact ? 1 : 0;
        EXPECT_EQ(driver.canCloneExact(drive, 0, true), exact);
        // The default is false, so a flag that was never set passes as well as one put back.
        EXPECT_FALSE(source->getBool("Tovra::fullCheck", false)) << "the full-check flag is put back";
    }
    // The sector copy mark overrules the switch: loadExact is 1 below and the answer is still no.
    drive.partitions[0].gflags |= Tovra::CF_SECTOR_COPY;
    DcNtfs driver(source.get(), destination.get(), nullptr);
    driver.values.loadExact = 1;
    EXPECT_FALSE(driver.canCloneExact(drive, 0, false));
    // The drive holds one partition, so index 7 is past the end and has to give false.
    EXPECT_FALSE(driver.canCloneExact(drive, 7, false));
}

TEST_F(NtfsQuestionTest, ImagePartitionsThatCannotBeReadAreNotAsked)
{
    Tovra::LfoDeviceCommand device;
    Tovra::TovImage_11 image("host:NONE.TOV", device);
    image.setTransferOption(Tovra::OPTION_FILE_TO_PART);
    Tovra::ImagePartitionRecord entry;
    // Not zero, so in the first round only the spanning flag stands in the way. The second round
    // clears that flag and sets the position to zero, leaving the position as the only reason.
    entry.startPosition = 4096;
    DcNtfs driver(&image, destination.get(), nullptr);
    image.setBool("Tovra::FlagSpanning", true);
    EXPECT_EQ(driver.getClusterSize(entry, 0, false), -1);
    EXPECT_EQ(driver.getVolumeLabel(entry, image.getDriveRecord(), 0, false), "DiskLoad");
    image.setBool("Tovra::FlagSpanning", false);
    entry.startPosition = 0;
    EXPECT_EQ(driver.getVolumeLabel(entry, image.getDriveRecord(), 0, false), "DiskLoad");

    // A source point that holds no image: nothing to tell.
    Tovra::ClonePoint restoring;
    restoring.setTransferOption(Tovra::OPTION_FILE_TO_PART);
    DcNtfs other(&restoring, destination.get(), nullptr);
    EXPECT_EQ(other.getClusterSize(entry, 0, false), -1);
    // The same entry gave "DiskLoad" above; with a plain ClonePoint as the source the label is
    // empty.
    EXPECT_EQ(other.getVolumeLabel(entry, restoring.getDriveRecord(), 0, false), "");
}

// Answers the requesters with the button given and keeps what they asked.
class RecordedRequesters : public Tovra::QuestionCallback {
public:
    explicit RecordedRequesters(int button) : button_(button) {}
    bool canAsk() const override { return true; }
    // Returns the fixed button whatever the defaults say. The arguments are kept in the order they
    // come, cast to one type so that a test can compare a whole question at once.
    int requester(std::uint32_t bodyId, int defaultIndex, int escapeIndex, int batchAnswer, std::uint32_t buttonsId,
                  std::uint32_t titleId) override
    {
        asked.push_back({bodyId, static_cast<std::uint32_t>(defaultIndex), static_cast<std::uint32_t>(escapeIndex),
                         static_cast<std::uint32_t>(batchAnswer), buttonsId, titleId});
        return button_;
    }

    std::vector<std::array<std::uint32_t, 6>> asked;

private:
    int button_;
};

// A volume Windows left dirty, checked while a copy runs: the user is
// asked to Quit (the default, Escape and batch answer, also with -FRO,
// which is about unreadable records) or Continue; Quit ends the operation,
// Continue copies it and is remembered for the run.
TEST_F(NtfsQuestionTest, AnInconsistentVolumeAsksToQuitOrContinue)
{
    const std::string image = folder / "vol.img";
    ASSERT_TRUE(makeNtfs(image, 32));
    // Done once: no pass writes to the image, so each of them finds the same dirty volume.
    markDirty(image, 0);
    source->setBool("Tovra::fullCheck", true);
    source->setBool("Tovra::FlagCloneInProgressIndicator", true);
    // These three settings are global and survive the fixture. A destructor resets them even when
    // an ASSERT leaves the test early, and the callback would otherwise still point to a destroyed
    // object.
    struct Restore {
        ~Restore()
        {
            flawedVolumeAnswer() = 0;
            Tovra::engineRunFlags().forceCloning = false;
            Tovra::installQuestionCallback(nullptr);
        }
    } restore;
    // In the order requester() records them: the three zeros are the default, Escape and batch
    // answers, each the index of Quit.
    const std::array<std::uint32_t, 6> question{
        QUESTION_NTFS_CONTINUE_WITH_FLAWED_VOLUME, 0, 0, 0, Tovra::BUTTONS_QUIT_CONT, REQ_NTFS_PROBLEM_TITLE};
    struct Case {
        int button;
        bool forced; // -FRO: the batch answer stays Quit
        bool copied;
    };
    for (const Case c : {Case{0, false, false}, Case{1, false, true}, Case{0, true, false}}) {
        SCOPED_TRACE(::testing::Message() << "button " << c.button << (c.forced ? " -FRO" : ""));
        // Without this the Continue remembered in the second pass would answer for the third, and
        // nothing would be asked.
        flawedVolumeAnswer() = 0;
        Tovra::engineRunFlags().forceCloning = c.forced;
        RecordedRequesters requesters(c.button);
        // Installed by address, so it holds only for this pass; the next pass or Restore replaces
        // it.
        Tovra::installQuestionCallback(&requesters);
        Tovra::ImagePartitionRecord& entry = attach(image);
        DcNtfs driver(source.get(), destination.get(), nullptr);
        std::string refusal;
        bool copied = false;
        try {
            // Quit comes as a thrown GError, which leaves copied false and its text in refusal. A
            // plain false would leave refusal empty and fail the comparison below.
            copied = driver.canClone(source->getDriveRecord(), entry, 0);
        } catch (const Tovra::GError& error) {
            refusal = error.getText();
        }
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(refusal, c.copied ? ""
                                    : "Attempted to access an inconsistent NTFS partition.\nOperation aborted at user "
                                      "request.\n");
        ASSERT_EQ(requesters.asked.size(), 1u);
        EXPECT_EQ(requesters.asked[0], question);
        if (c.copied) {
            // The answer holds for the next bad volume of the run.
            DcNtfs next(source.get(), destination.get(), nullptr);
            // A new driver and a new record, so the remembered answer cannot come from either.
            // attach() also ends the life of entry.
            EXPECT_TRUE(next.canClone(source->getDriveRecord(), attach(image), 0));
            // Still one question: the second volume was accepted without asking.
            EXPECT_EQ(requesters.asked.size(), 1u);
        }
    }
}

// A captured partition's image answers from its own volume packet.
class NtfsImageQuestionTest : public Tovra::Testing::HostVolumeFixture {
protected:
    void SetUp() override
    {
        HostVolumeFixture::SetUp();
        if (!haveNtfsTools())
            GTEST_SKIP() << "mkntfs and the ntfs-3g tools are not installed";
    }
    Folder folder;
};

TEST_F(NtfsImageQuestionTest, LabelAndClusterSizeComeFromTheCapturedPartition)
{
    const std::string volume = folder / "vol.img";
    ASSERT_TRUE(makeNtfs(volume, 32, "-c 2048 -L Imaged"));
    auto device = std::make_shared<FileDevice>(volume);
    Tovra::ClonePoint source;
    Tovra::ImageDriveRecord& drive = source.getDriveRecord();
    drive.drive = 0x80;
    drive.sectorsPerTrack = 63;
    drive.heads = 255;
    drive.bytesPerSector = 512;
    Tovra::ImagePartitionRecord entry;
    entry.partitionLink = std::make_shared<FileVolume>(device);
    entry.firstSector = 2048;
    entry.sectorCount = static_cast<std::int64_t>(device->getBlockCount());
    entry.order = 1;
    entry.systemId = 0x07;
    drive.partitions.push_back(std::move(entry));
    // The disk ends where its only partition ends.
    drive.totalSectors = 2048 + drive.partitions[0].sectorCount;
    source.setTransferOption(Tovra::OPTION_PART_TO_FILE);
    source.setCurrentVolume(0);
    {
        // The writing image and its device end with this block, before the same name is opened for
        // reading.
        Tovra::LfoDeviceCommand files;
        Tovra::TovImage_11 image("host:N.TOV", files);
        image.setImageTimeStamp(4242);
        image.setTransferOption(Tovra::OPTION_PART_TO_FILE);
        // A copy: what the capture later changes in the source's record does not reach the image's
        // own.
        image.getDriveRecord() = drive;
        ASSERT_TRUE(image.DumpOpen(Tovra::kOpenCreate));
        image.WriteDumpHeader(Tovra::kHeaderImage);
        image.WriteDumpDriveData();
        source.setSink(&image);
        Tovra::GrubHolder grub;
        Tovra::LiloHolder lilo;
        DcNtfs(&source, &image, nullptr).clone(grub, lilo);
        // The capture leaves the position in the source's record, so it is carried over by hand,
        // and before finishImage() completes the image.
        image.getDriveRecord().partitions[0].startPosition = drive.partitions[0].startPosition;
        image.finishImage(std::vector<std::uint8_t>{});
        image.DumpClose();
    }
    // With a start position of zero the image would not be asked at all, and the checks below
    // would meet the fallback answers.
    ASSERT_GT(drive.partitions[0].startPosition, 0);

    // This state is global and was last used for writing; the reset makes the read start afresh.
    Tovra::resetImageHeaderState();
    Tovra::LfoDeviceCommand files;
    Tovra::TovImage_11 image("host:N.TOV", files);
    image.setTransferOption(Tovra::OPTION_FILE_TO_PART);
    ASSERT_TRUE(image.DumpOpen(Tovra::kOpenRead));
    // A copy, so moving its start position further down leaves the captured record alone.
    Tovra::ImagePartitionRecord stored = drive.partitions[0];
    Tovra::ClonePoint destination;
    DcNtfs driver(&image, &destination, nullptr);
    // Taken after opening and before the first question, since both answers have to be read
    // elsewhere in the image and the position then restored.
    const std::uint64_t at = image.getTovPos();
    EXPECT_EQ(driver.getClusterSize(stored, 0, false), 2048);
    EXPECT_EQ(driver.getVolumeLabel(stored, image.getDriveRecord(), 0, false), "Imaged");
    EXPECT_EQ(image.getTovPos(), at) << "the image is left where it was";
    // A header that is not the partition's: no answer.
    stored.startPosition += 512;
    EXPECT_EQ(driver.getClusterSize(stored, 0, false), -1);
    EXPECT_EQ(driver.getVolumeLabel(stored, image.getDriveRecord(), 0, false), "");
}

} // namespace
