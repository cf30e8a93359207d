#include "tovra/src/core/operations/CopyOperations/OperationPoints.h"

#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/PartitionNode/PartitionLoadErrors.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/operations/CopyOperations/DestinationPreparation.h"
#include "tovra/src/core/operations/CopyOperations/SourceChecks.h"
#include "tovra/src/core/operations/CopyOperations/VirtualImage.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/layout/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageFile/ImageCheck.h"
#include "tovra/src/core/format/ImageFile/TovImage.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageFileMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/run/Switches/Groups/SubOptionSwitches.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/XDisplayableError.h"
#include "Utilities/Settings/SettingKeys.h"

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

void selectPartition(ClonePoint& point, std::int32_t number)
{
    if (number < 1 || static_cast<std::size_t>(number) > point.getPartitionCount())
        raiseUsageError(static_cast<int>(ERROR_SOURCE_PARTITION_NOT_FOUND), static_cast<int>(number),
                        point.getName().c_str());
    point.setCurrentVolume(static_cast<std::uint32_t>(number - 1));
}

std::uint64_t totalSectors(ClonePoint& point)
{
    return static_cast<std::uint64_t>(point.getDriveRecord().totalSectors);
}

// A capture of named partitions marks those as selected: the source check
// keeps only them.
void selectPartitions(ClonePoint& point, const CloneArguments& args)
{
    std::vector<std::int32_t> numbers(args.sourcePartitionList, args.sourcePartitionList + args.sourcePartitionCount);
    if (numbers.empty())
        numbers.push_back(args.sourcePartition);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    ImageDriveRecord& record = point.getDriveRecord();
    for (ImagePartitionRecord& entry : record.partitions)
        entry.flagInp &= static_cast<std::uint8_t>(~0x3u);
    for (std::int32_t number : numbers) {
        selectPartition(point, number);
        record.partitions[static_cast<std::size_t>(number - 1)].flagInp |= 0x1;
    }
    point.setCurrentVolume(0);
}

// The source disk of a disk or partition operation, with the partitions
// to copy; none when the disk has nothing to copy.
std::unique_ptr<ClonePoint> makeSourceDisk(const std::string& text, TransferOption option, const CloneArguments& args);

std::string settingText(const char* key, const char* defaultValue)
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store.getString(key, defaultValue);
}

// The list of the CRC32 switch's files.
std::unique_ptr<CRCImage> makeListPoint()
{
    return std::make_unique<CRCImage>(settingText(kCrcFileKey, kDefaultCrcFile),
                                      settingText(kCrcVerifyListKey, kDefaultCrcVerifyList),
                                      settingText(kCrcExceptionListKey, ""));
}

} // namespace

std::unique_ptr<ClonePoint> makeDiskPoint(const std::string& text, int side)
{
    Core::TraceScope scope("makeDiskPoint");
    linkCopyMessages();
    const int number = diskNumber(text);
    if (!getTovraDisk(number - 1, false))
        raiseUsageError(static_cast<int>(ERROR_NO_SUCH_DISK), number);
    auto point = std::make_unique<ClonePoint>();
    point->setName(diskText(text));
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
    linkCopyMessages();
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
    // Checked once its source is known (makeOperationPoints).
    return image;
}

namespace {

// The source disk's table as it was loaded: a GPT read from neither copy is
// refused (a copy of its MBR alone would lose the partitions; a copy of
// every sector loses nothing), and each entry left out is shown and logged
// as a warning.
void checkSourceTable(const ClonePoint& source, const std::string& text)
{
    const std::shared_ptr<Disk::PartitionNode> root = getDiskRootNode(diskNumber(text) - 1);
    if (!root)
        return;
    const bool everySector = source.get(Utilities::Keys::kFlagImageRaw);
    if (!everySector) {
        try {
            Disk::checkGptReadable(*root, ExtLib::utf8ToUcs2(diskText(text).c_str()));
        } catch (const Utilities::XDisplayableError& refused) {
            throw GError(GError::Usage, static_cast<int>(refused.getMessageId()),
                         ExtLib::ucs2ToUtf8(refused.getMessageText()).c_str(), true);
        }
    }
    const char* kept = everySector ? "; the sector-by-sector copy keeps what of it lies on the disk"
                                   : "; only a sector-by-sector copy of the disk (-IR) keeps its sectors";
    for (const Disk::PartitionLoadError& error : Disk::collectPartitionLoadErrors(*root)) {
        const std::string warning = "Warning: disk " + diskText(text) + ": " + error.text + kept;
        showStatusOrConsole(warning.c_str());
        appendToWarningsFile(warning);
    }
}

// A disk that is no source (its message shown): none, and the run ends
// with exit code 1.
std::unique_ptr<ClonePoint> noSource()
{
    Exit(1);
    return nullptr;
}

std::unique_ptr<ClonePoint> makeSourceDisk(const std::string& text, TransferOption option, const CloneArguments& args)
{
    std::unique_ptr<ClonePoint> source = makeDiskPoint(text, 0);
    checkSourceTable(*source, text);
    if (option == OPTION_PART_TO_PART)
        selectPartition(*source, args.sourcePartition);
    else if (option == OPTION_PART_TO_FILE)
        selectPartitions(*source, args);
    source->setTransferOption(option);
    const bool copied = option == OPTION_DISK_TO_DISK ||
                        option == OPTION_DISK_TO_FILE ||
                        option == OPTION_PART_TO_PART ||
                        option == OPTION_PART_TO_FILE;
    if (!copied) {
        // A disk without partitions has nothing to list: the message, and none.
        if (source->getPartitionCount() != 0)
            return source;
        ShowErrorMessage(static_cast<int>(ERROR_DRIVE_HAS_NO_PARTITIONS));
        return noSource();
    }
    // The check reads only the source: its destination is not made yet.
    ClonePoint destination;
    if (!checkSourcePartitions(*source, destination))
        return noSource();
    return source;
}

} // namespace

std::unique_ptr<ClonePoint> makeOperationPoints(TransferOption option, std::unique_ptr<ClonePoint>& destination)
{
    Core::TraceScope scope("makeOperationPoints");
    const CloneArguments& args = cloneArguments();
    const std::string from = args.sourceText;
    const std::string to = args.destinationText;
    std::unique_ptr<ClonePoint> source;
    destination.reset();
    switch (option) {
    case OPTION_DISK_TO_DISK:
        if (!(source = makeSourceDisk(from, option, args)))
            return nullptr;
        destination = makeDiskPoint(to, 1);
        break;
    case OPTION_DISK_TO_FILE:
        if (!(source = makeSourceDisk(from, option, args)))
            return nullptr;
        destination = makeImagePoint(to, false, totalSectors(*source));
        break;
    case OPTION_FILE_TO_DISK:
        source = makeImagePoint(from, true, 0);
        destination = makeDiskPoint(to, 1);
        break;
    case OPTION_PART_TO_PART:
        if (!(source = makeSourceDisk(from, option, args)))
            return nullptr;
        destination = makeDiskPoint(to, 1);
        selectPartition(*destination, args.destinationPartition);
        break;
    case OPTION_PART_TO_FILE:
        // Named partitions the disk does not have are an error of their own.
        if (!(source = makeSourceDisk(from, option, args)))
            return nullptr;
        destination = makeImagePoint(to, false, totalSectors(*source));
        break;
    case OPTION_FILE_TO_PART:
        source = makeImagePoint(from, true, 0);
        selectPartition(*source, args.sourcePartition);
        destination = makeDiskPoint(to, 1);
        selectPartition(*destination, args.destinationPartition);
        break;
    case OPTION_CHECK_FILE:
        source = makeImagePoint(from, true, 0);
        break;
    case OPTION_CHECK_DISK:
        source = makeDiskPoint(from, 0);
        break;
    case OPTION_CRC32_DISK_CREATE:
    case OPTION_CRC32_DISK_VERIFY:
        if (!(source = makeSourceDisk(from, option, args)))
            return nullptr;
        destination = makeListPoint();
        break;
    case OPTION_CRC32_PART_CREATE:
    case OPTION_CRC32_PART_VERIFY:
        source = makeDiskPoint(from, 0);
        selectPartition(*source, args.sourcePartition);
        destination = makeListPoint();
        break;
    case OPTION_CRC32_DUMP_CREATE:
    case OPTION_CRC32_DUMP_VERIFY: {
        // The image's own list: it goes with the image.
        source = makeImagePoint(from, true, 0);
        auto* image = dynamic_cast<TovImage*>(source.get());
        if (image == nullptr)
            raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));
        std::unique_ptr<CRCImage> list = makeListPoint();
        list->setTransferOption(option);
        image->setCRCImage(list.release());
        break;
    }
    default:
        source = std::make_unique<ClonePoint>();
        source->setName(from);
        destination = std::make_unique<ClonePoint>();
        destination->setName(to);
        break;
    }
    const bool alone = option == OPTION_CHECK_FILE ||
                       option == OPTION_CHECK_DISK ||
                       option == OPTION_CRC32_DUMP_CREATE ||
                       option == OPTION_CRC32_DUMP_VERIFY;
    if (source == nullptr || (destination == nullptr && !alone))
        return nullptr;
    if (destination != nullptr)
        source->setSink(destination.get());
    source->setTransferOption(option);
    // A new image: not on the disk or partition it captures, an existing
    // file only replaced when the user agrees, and room for it (or
    // compression or spanning). A refusal is raised before anything is written.
    if (auto* image = dynamic_cast<TovImage_11*>(destination.get());
        image != nullptr && (option == OPTION_DISK_TO_FILE ||
                             option == OPTION_PART_TO_FILE)) {
        image->setTransferOption(option);
        // The check looks at the name the image is written under.
        image->SetExtension(false);
        if (!image->CheckDumpFile(true, true, 0, source.get()))
            return nullptr;
    }
    return source;
}

std::unique_ptr<ClonePoint> openImageClonePoint(const std::string& name, int openMode, TransferOption transferOption,
                                                std::uint8_t modeByte, ClonePoint* driveSource,
                                                deviceCommand* device)
{
    Core::TraceScope scope("openImageClonePoint");
    linkCopyMessages();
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
