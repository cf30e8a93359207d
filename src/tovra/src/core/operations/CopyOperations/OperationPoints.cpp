#include "tovra/src/core/operations/CopyOperations/OperationPoints.h"

#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/PartitionNode/Walk/PartitionTableChecks.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/ReservedPartition/DynamicDiskNodes.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/operations/CopyOperations/DestinationPreparation.h"
#include "tovra/src/core/operations/CopyOperations/SourceChecks.h"
#include "tovra/src/core/operations/CopyOperations/VirtualImage.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/images/ImageFile/ImageCheck.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageFileMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/operations/Switches/Groups/SubOptionSwitches.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/XDisplayableError.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Handle.h"
#include "Platform/Library.h"

#include <algorithm>
#include <vector>

namespace Tovra {

namespace {

// The disk part of "disk" or "disk:partition".
std::string diskText(const std::string& text)
{
    return text.substr(0, text.find(':'));
}

int diskNumber(const std::string& text)
{
    const std::string disk = diskText(text);
    if (disk.empty() || disk.size() > 3 || !std::all_of(disk.begin(), disk.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        raiseUsageError(static_cast<int>(ERROR_NOT_A_DISK_NUMBER), text.c_str());
    return std::stoi(disk);
}

// The system's text of an error code, with its number.
std::string systemErrorText(DWORD code)
{
    char text[1024];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0x0409,
                                  text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        --length;
    const std::string number = "error " + std::to_string(code);
    return length == 0 ? number : std::string(text, length) + " (" + number + ")";
}

// A disk number the disk table does not hold: its drive is absent, or it
// is there but was left out because it cannot be opened or read.
[[noreturn]] void raiseAbsentDisk(int number)
{
    std::u16string path = u"\\\\.\\PhysicalDrive";
    for (const char digit : std::to_string(number - 1))
        path += static_cast<char16_t>(digit);
    HANDLE drive = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (drive == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            raiseUsageError(static_cast<int>(ERROR_DISK_CANNOT_BE_OPENED), number, systemErrorText(error).c_str());
        raiseUsageError(static_cast<int>(ERROR_NO_SUCH_DISK), number);
    }
    // Whole sectors of any size the drives have.
    std::vector<std::uint8_t> sector(4096);
    DWORD read = 0;
    const bool readable = ReadFile(drive, sector.data(), static_cast<DWORD>(sector.size()), &read, nullptr) != 0;
    const DWORD error = readable ? ERROR_SUCCESS : GetLastError();
    CloseHandle(drive);
    if (!readable)
        raiseUsageError(static_cast<int>(ERROR_DISK_CANNOT_BE_READ), number, systemErrorText(error).c_str());
    if (read < 512) {
        const std::string name(path.begin(), path.end());
        raiseUsageError(static_cast<int>(ERROR_DISK_SHORTER_THAN_A_SECTOR), number, name.c_str(), static_cast<int>(read));
    }
    raiseUsageError(static_cast<int>(ERROR_NO_SUCH_DISK), number);
}

std::uint64_t totalSectors(ClonePoint& point)
{
    return static_cast<std::uint64_t>(point.getDriveRecord().totalSectors);
}

// A source disk holding a part of a dynamic volume that lacks a disk of its
// group is refused before its volumes are read, unless every sector is
// copied.
void checkDynamicVolumesWhole(const ClonePoint& source, int number)
{
    const std::shared_ptr<Disk::PartitionNode> root = getDiskRootNode(number - 1);
    if (!root || source.get(Utilities::Keys::kFlagImageRaw))
        return;
    const std::vector<std::string> missing = Disk::collectVolumesMissingDisks(*root);
    if (missing.empty())
        return;
    const std::string refused = "Disk " + source.getName() + ": " + missing.front() +
                                "; only a sector-by-sector copy of the disk (-IR) keeps its sectors";
    throw GError(GError::Usage, static_cast<int>(Disk::DYNAMIC_VOLUME_DISK_MISSING), refused.c_str(), true);
}

} // namespace

std::unique_ptr<ClonePoint> makeDiskPoint(const std::string& text, int side)
{
    Core::TraceScope scope("makeDiskPoint");
    const int number = diskNumber(text);
    if (!getTovraDisk(number - 1, false))
        raiseAbsentDisk(number);
    auto point = std::make_unique<ClonePoint>();
    point->setName(diskText(text));
    if (side == 0)
        checkDynamicVolumesWhole(*point, number);
    ClonePoint other;
    ClonePoint& source = side == 0 ? *point : other;
    ClonePoint& destination = side == 0 ? other : *point;
    GetDriveData(source, destination, point->getDriveRecord(), number, side, side == 0);
    SortPartitionTable(point->getDriveRecord(), true);
    linkWholeDiskEntry(*point);
    return point;
}

std::unique_ptr<ClonePoint> makeImagePoint(const std::string& name, bool read, std::uint64_t sectors)
{
    Core::TraceScope scope("makeImagePoint");
    // A virtual disk is a disk; a new one never replaces a file.
    if (isVirtualImageFile(name))
        return makeVirtualImage(name, !read, sectors, read ? 0 : 1);
    deviceCommand* device = MakeDevice(name, nullptr);
    if (device == nullptr)
        raiseUsageError(static_cast<int>(ERROR_CANNOT_OPEN_SPANNED_FILE), displayImageName(name).c_str(),
                        "no device serves this name");
    auto image = std::make_unique<TovImage_11>(name, *device);
    image->setDevice(device);
    if (read) {
        // Read under the name a capture writes: with the default extension
        // when the name has none and no such file exists.
        image->SetExtension(false);
        const ImageCheckResult check = CheckDumpFile(*device, image->getName(), 0);
        if (!check.passed)
            throw GError(GError::Usage, check.errorId, check.message.c_str(), true);
        if (!image->DumpOpen(kOpenRead))
            raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));
        image->setReady(true);
        return image;
    }
    // Checked once its source is known (openImageByName).
    return image;
}

// A GPT read from neither copy is refused (a copy of its MBR alone would
// lose the partitions; a copy of every sector loses nothing), and each entry
// left out is shown and logged as a warning.
void checkSourceTable(const ClonePoint& source)
{
    const std::string text = source.getName();
    const std::shared_ptr<Disk::PartitionNode> root = getDiskRootNode(diskNumber(text) - 1);
    if (!root)
        return;
    const bool everySector = source.get(Utilities::Keys::kFlagImageRaw);
    if (!everySector) {
        try {
            Disk::checkGptReadable(*root, ExtLib::utf8ToUcs2(text.c_str()));
        } catch (const Utilities::XDisplayableError& refused) {
            throw GError(GError::Usage, static_cast<int>(refused.getMessageId()),
                         ExtLib::ucs2ToUtf8(refused.getMessageText()).c_str(), true);
        }
    }
    const char* kept = everySector ? "; the sector-by-sector copy keeps what of it lies on the disk"
                                   : "; only a sector-by-sector copy of the disk (-IR) keeps its sectors";
    for (const Disk::PartitionLoadError& error : Disk::collectPartitionLoadErrors(*root)) {
        const std::string warning = "Warning: disk " + text + ": " + error.text + kept;
        showStatusOrConsole(warning.c_str());
        appendToWarningsFile(warning);
    }
}

std::unique_ptr<ClonePoint> openImageByName(const std::string& name, int openMode, TransferOption option,
                                            ClonePoint* source)
{
    Core::TraceScope scope("openImageByName");
    if (openMode == kOpenRead) {
        std::unique_ptr<ClonePoint> image = makeImagePoint(name, true, 0);
        // A restore's image whose frame or boot tracks its check refuses is
        // refused with that check's message before its partitions are picked.
        auto* tov = dynamic_cast<TovImage_11*>(image.get());
        if (tov != nullptr && (option == OPTION_FILE_TO_DISK || option == OPTION_FILE_TO_PART) &&
            !settingsFlag(Utilities::Keys::kMp))
            checkImageBeforeRestore(*tov, {});
        return image;
    }
    std::unique_ptr<ClonePoint> image =
        makeImagePoint(name, false, source != nullptr ? totalSectors(*source) : 0);
    // A new image: not on the disk or partition it captures, an existing
    // file only replaced when the user agrees, and room for it (or
    // compression or spanning). A refusal is raised or shown before
    // anything is written.
    if (auto* tov = dynamic_cast<TovImage_11*>(image.get())) {
        tov->setTransferOption(option);
        // The check looks at the name the image is written under.
        tov->SetExtension(false);
        if (!tov->CheckDumpFile(true, true, 0, source))
            return nullptr;
    }
    return image;
}

std::unique_ptr<ClonePoint> openImageClonePoint(const std::string& name, int openMode, TransferOption transferOption,
                                                std::uint8_t modeByte, ClonePoint* driveSource,
                                                deviceCommand* device)
{
    Core::TraceScope scope("openImageClonePoint");
    std::unique_ptr<deviceCommand> owned(device);
    const bool writing = openMode == 2 || openMode == 3;
    if (isVirtualImageFile(name)) {
        owned.reset();
        if (writing) {
            std::unique_ptr<deviceCommand> probe(MakeDevice(name, nullptr));
            if (probe != nullptr && deviceCommand::Open(probe.get(), name, kOpenRead, false)) {
                probe->Close();
                if (!AskToProceed(QUESTION_OVERWRITE_DUMP_FILE, false))
                    return nullptr;
            }
        }
        const std::uint64_t sectors =
            driveSource != nullptr ? static_cast<std::uint64_t>(driveSource->getDriveRecord().totalSectors) : ~std::uint64_t{0};
        return makeVirtualImage(name, writing, sectors, writing ? 1 : 0);
    }
    if (!owned)
        owned.reset(MakeDevice(name, nullptr));
    if (!owned)
        return nullptr;
    auto image = std::make_unique<TovImage_11>(name, openMode, std::move(owned));
    image->setTransferOption(transferOption);
    // The name as a capture writes it; settled before the file is opened
    // (the probe closes the device).
    image->SetExtension(false);
    if (!image->CheckDumpFile(true, modeByte != 0, 0, driveSource))
        return nullptr;
    if (openMode == kOpenRead && !image->open())
        return nullptr;
    image->setSizeAllocationMode(modeByte);
    image->hook41();
    return image;
}

bool IsPossibleDumpFile(const std::string& name, std::uint64_t fileLength, deviceCommand* device, TovImage* image)
{
    Core::TraceScope scope("IsPossibleDumpFile");
    if (fileLength < 2600)
        return false;
    return TovImage::IsDumpFile(name, nullptr, device, image);
}

} // namespace Tovra
