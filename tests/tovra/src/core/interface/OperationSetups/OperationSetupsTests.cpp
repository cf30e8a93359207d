// The operations chosen from the menus set up over a machine of a FAT16
// source disk and a sparse destination disk with three partitions: which
// partitions a partition copy offers, the sizes a disk copy lays out, and
// back-outs that write nothing and clear the status line.
#include "tovra/src/core/operations/OperationSetup/OperationSetups.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/SetupMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/controls/TextBox.h"
#include "tovra/src/core/destination/DestinationLayout/FreeSpace.h"
#include "tovra/src/core/operations/OperationSetup/DestinationCheck.h"
#include "tovra/src/core/interface/Pickers/PartitionListWindow.h"
#include "tovra/src/core/interface/Pickers/PartWindow.h"
#include "tovra/src/core/interface/screens/MainWindow.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include "interface/screens/ScreenMachineFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace Tovra {
namespace {

using Testing::ScreenMachineFixture;
namespace Usage = Testing::Usage;

// FNV-1a over the data extents of a sparse file and their offsets.
std::uint64_t dataDigest(const std::filesystem::path& file)
{
    std::uint64_t hash = 1469598103934665603ull;
    const auto add = [&hash](const void* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            hash = (hash ^ static_cast<const unsigned char*>(bytes)[i]) * 1099511628211ull;
    };
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    std::vector<char> buffer(1 << 20);
    for (off_t at = ::lseek(fd, 0, SEEK_DATA); at >= 0; at = ::lseek(fd, at, SEEK_DATA)) {
        const off_t hole = ::lseek(fd, at, SEEK_HOLE);
        add(&at, sizeof at);
        while (at < hole) {
            const ssize_t n =
                ::pread(fd, buffer.data(), std::size_t(std::min<off_t>(hole - at, off_t(buffer.size()))), at);
            if (n <= 0)
                break;
            add(buffer.data(), std::size_t(n));
            at += n;
        }
    }
    ::close(fd);
    return hash;
}

bool toolsPresent()
{
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
            return false;
    return true;
}

// The key texts of a list's rows, "!" after one that cannot be chosen.
std::string rowKeys(const ListView& list)
{
    std::string keys;
    for (const ListItem* r = list.firstItem; r != nullptr; r = r->next)
        if (r->text.rfind("|t", 0) != 0)
            keys += r->text + (ListView::IsSelectable(&list, r) ? " " : "! ");
    return keys;
}

class OperationSetups : public ScreenMachineFixture {
protected:
    void prepareDisks() override
    {
        addDisk(32, false);
        addDisk(4096, false); // sparse
        const std::string source = (folder_ / "disk0.img").string();
        const std::string destination = (folder_ / "disk1.img").string();
        // A 30 MiB FAT16 partition with 6 MiB of data; the destination: one
        // partition too big for FAT16, one too small for the data, one that fits.
        const std::string commands =
            "printf '2048,61440,6\\n' | sfdisk -q " + source + " && mkfs.fat -F 16 --offset 2048 " + source +
            " 30720 >/dev/null && head -c 6291456 /dev/urandom > " + (folder_ / "data.bin").string() + " && mcopy -i " +
            source + "@@1M " + (folder_ / "data.bin").string() +
            " ::DATA.BIN && printf '2048,5242880,6\\n,8192,6\\n,131072,6\\n' | sfdisk -q " + destination;
        ASSERT_EQ(std::system(commands.c_str()), 0) << commands;
        destinationImage_ = folder_ / "disk1.img";
    }
    void SetUp() override
    {
        if (!toolsPresent())
            GTEST_SKIP() << "sfdisk, mkfs.fat or mcopy is not installed";
        started_ = true;
        ScreenMachineFixture::SetUp();
    }
    void TearDown() override
    {
        if (!started_)
            return;
        restoreSwitchPartitionSizes();
        ScreenMachineFixture::TearDown();
    }

    // The text of the status line under the main window.
    static std::string statusLine()
    {
        System* s = uiState().windowList;
        while (s != nullptr && s->prev != nullptr)
            s = s->prev;
        for (; s != nullptr; s = s->next)
            if (s->kind == Kind::kTextBox && s->width == 598)
                return static_cast<TextBox*>(s)->text();
        return "(no status line)";
    }

    // The set-up's source with its destination, both deleted with it.
    std::unique_ptr<ClonePoint> dispatch(TransferOption option)
    {
        ui().showStatusMessage("before");
        return std::unique_ptr<ClonePoint>(dispatchOperation(option, nullptr));
    }
    static void release(std::unique_ptr<ClonePoint>& source)
    {
        if (source != nullptr)
            delete source->getSink();
        source.reset();
    }

    std::filesystem::path destinationImage_;
    bool started_ = false;
};

TEST_F(OperationSetups, APartitionCopyOffersOnlyThePartitionsThatCanTakeTheSource)
{
    const std::uint64_t before = dataDigest(destinationImage_);
    std::string rows;
    std::string status;
    int newSize = 0;
    const auto toDestinationPicker = [&] {
        press(Usage::kEnter); // source disk 1
        press(Usage::kEnter); // its partition
        press(Usage::kDown);  // disk 2
        press(Usage::kEnter);
        then([&] {
            PartitionListWindow* window = openWindow<PartitionListWindow>();
            ASSERT_NE(window, nullptr);
            rows = rowKeys(window->list);
            status = statusLine();
            // A size below the data in the NEW row is not taken.
            ASSERT_NE(window->sizeBox, nullptr);
            window->sizeBox->SetText("2", false);
            SendMsg(window->sizeBox.get(), window, Msg::kEntered, 1, true);
            newSize = std::atoi(window->sizeBox->GetText());
        });
    };
    // Escape on the destination partitions backs out.
    toDestinationPicker();
    press(Usage::kEscape);
    std::unique_ptr<ClonePoint> source = dispatch(OPTION_PART_TO_PART);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(rows, "1! 2! 3 NEW ");
    EXPECT_NE(status.find("Partition 1: Destination partition is too big to hold FAT partition"), std::string::npos)
        << status;
    EXPECT_GE(newSize, 6);
    EXPECT_EQ(statusLine(), "");

    // OK takes the row under the cursor: NEW, the free space after them.
    toDestinationPicker();
    then([] {
        PartitionListWindow* window = openWindow<PartitionListWindow>();
        SendMsg(window, &window->ok, Msg::kSpecialKeyDown, Key::kEnter, true);
    });
    source = dispatch(OPTION_PART_TO_PART);
    ASSERT_NE(source, nullptr) << statusLine() << " " << requestersSeen().size();
    EXPECT_EQ(source->getTransferOption(), OPTION_PART_TO_PART);
    EXPECT_EQ(source->getDriveRecord().drive, 0);
    ASSERT_NE(source->getSink(), nullptr);
    EXPECT_EQ(source->getSink()->getDriveRecord().drive, 1);
    EXPECT_EQ(source->getSink()->getCurrentVolume(), 3u);
    EXPECT_TRUE(source->getSink()->get(Utilities::Keys::kGetAddPartition));
    release(source);
    EXPECT_EQ(dataDigest(destinationImage_), before);
}

TEST_F(OperationSetups, ADiskCopyLaysOutTheSizesAcceptedOnTheSizingScreen)
{
    const std::uint64_t before = dataDigest(destinationImage_);
    std::string refused;
    std::string taken;
    const auto typeSize = [](PartWindow& window, const char* text) {
        InputBox* box = window.sizeBoxes[0].get();
        box->SetText(text, false);
        SendMsg(box, &window, Msg::kEntered, 1, true);
        return std::string(box->GetText());
    };
    const auto toSizes = [&](bool accept) {
        press(Usage::kEnter); // source disk 1
        press(Usage::kEnter); // destination disk 2
        then([&, accept] {
            PartWindow* window = openWindow<PartWindow>();
            ASSERT_NE(window, nullptr);
            ASSERT_FALSE(window->sizeBoxes.empty());
            refused = typeSize(*window, "1");
            taken = typeSize(*window, "20");
            if (accept)
                SendMsg(window, &window->ok, Msg::kSpecialKeyDown, Key::kEnter, true);
        });
    };
    // A size below the data is not taken; Escape writes nothing.
    toSizes(false);
    press(Usage::kEscape);
    std::unique_ptr<ClonePoint> source = dispatch(OPTION_DISK_TO_DISK);
    EXPECT_EQ(source, nullptr);
    EXPECT_GE(std::atoi(refused.c_str()), 6) << refused;
    EXPECT_EQ(taken, "20");
    EXPECT_EQ(statusLine(), "");

    // OK: the size becomes partition 1's size setting, as "-SZE1=20M" would,
    // and the copy's layout pass gives it that size; the destination's
    // record is still the disk's.
    toSizes(true);
    source = dispatch(OPTION_DISK_TO_DISK);
    ASSERT_NE(source, nullptr);
    ClonePoint& destination = *source->getSink();
    EXPECT_EQ(destination.getDriveRecord().partitions.size(), 3u);
    EXPECT_EQ(getVolumeSizeCode(0), 20);
    ASSERT_TRUE(AllocateSpaceToPartitions(*source, destination, true, false));
    EXPECT_EQ(destination.getDriveRecord().partitions[0].sectorCount, 20 * 2048);
    release(source);
    // The next operation starts from the switches' sizes again.
    press(Usage::kEscape);
    EXPECT_EQ(dispatch(OPTION_DISK_TO_DISK), nullptr);
    EXPECT_EQ(getVolumeSizeCode(0), kSizeVariable);
    EXPECT_EQ(dataDigest(destinationImage_), before);
}

// A FAT16 partition the layout stops at its largest (4 GiB of disk for a
// 2 GiB volume): the set-up leaves its size setting as it was, so the
// copy's own pass lays it out as the sizing screen showed it, not at its
// source's size.
TEST_F(OperationSetups, APartitionStoppedAtItsLargestIsLaidOutByTheCopyAsShown)
{
    std::int64_t shown = 0;
    press(Usage::kEnter); // source disk 1
    press(Usage::kEnter); // destination disk 2
    then([&] {
        PartWindow* window = openWindow<PartWindow>();
        ASSERT_NE(window, nullptr);
        shown = window->destination->getDriveRecord().partitions.at(0).sectorCount;
        SendMsg(window, &window->ok, Msg::kSpecialKeyDown, Key::kEnter, true);
    });
    std::unique_ptr<ClonePoint> source = dispatch(OPTION_DISK_TO_DISK);
    ASSERT_NE(source, nullptr);
    EXPECT_GT(shown, 61440);
    EXPECT_LE(shown, 4194050);
    EXPECT_EQ(getVolumeSizeCode(0), kSizeVariable);
    ClonePoint& destination = *source->getSink();
    ASSERT_TRUE(AllocateSpaceToPartitions(*source, destination, true, false));
    EXPECT_EQ(destination.getDriveRecord().partitions.at(0).sectorCount, shown);
    release(source);
}

// A main menu code that names no operation gives no point and tells
// nothing: the status line stays as it was.
// With -MP only a restore may be set up: a disk check picked from the menus
// ends with the usage error that says so.
TEST_F(OperationSetups, MulticastPeerRefusesAnOperationOtherThanARestore)
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    settings.set(Utilities::Keys::kMp, true);
    press(Usage::kEnter); // disk 1
    try {
        dispatch(OPTION_CHECK_DISK);
        ADD_FAILURE() << "the check was set up";
    } catch (const GError& error) {
        EXPECT_EQ(error.getType(), GError::Usage);
        EXPECT_EQ(std::uint32_t(error.getId()), ERROR_INVALID_MP_USE);
        EXPECT_EQ(getMessageText(ERROR_INVALID_MP_USE),
                  "Multicast peer is only supported for disk restore or partition restore operations.  The tovra "
                  "image file must be on a locally accessible filesystem.");
    }
    settings.set(Utilities::Keys::kMp, false);
    EXPECT_TRUE(script().empty());
}

TEST_F(OperationSetups, AMenuCodeOfNoOperationGivesNoPointAndSaysNothing)
{
    // The steps play while the main menu waits.
    mainWindow() = nullptr;
    for (const std::uint16_t code : {std::uint16_t(1), std::uint16_t(99)}) {
        SCOPED_TRACE(code);
        ui().showStatusMessage("before");
        then([code] { pendingMenuCommand() = code; });
        bool stop = false;
        EXPECT_EQ(ui().interactiveRun(true, stop), nullptr);
        EXPECT_FALSE(stop);
        EXPECT_TRUE(script().empty());
        EXPECT_EQ(statusLine(), "before");
    }
}

} // namespace
} // namespace Tovra
