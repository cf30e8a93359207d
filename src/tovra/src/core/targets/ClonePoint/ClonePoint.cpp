#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/ConvMemory/ConvMemoryAllocation.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/run/Progress/ProgressCallback.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <ostream>

namespace Tovra {

namespace {

constexpr const char* kTraceClass = "ClonePoint";

using Utilities::StringTableEntry;

constexpr const char* kNoImageToRead = "%s holds no image to read";
constexpr const char* kNoImageToWrite = "%s holds no image to write";
constexpr const char* kNoImageToPositionIn = "%s holds no image to position in";

const StringTableEntry kClonePointMessages[] = {
    {"ERROR_SINK_EXISTS", ERROR_SINK_EXISTS, "Sink already exists"},
    {"ERROR_VOLUME_EXISTS", ERROR_VOLUME_EXISTS, "Volume already exists"},
    {"ERROR_VOLUME_NOT_FOUND", ERROR_VOLUME_NOT_FOUND, "Volume could not be found"},
    {"ERROR_UNKNOWN_VOLUME_TYPE", ERROR_UNKNOWN_VOLUME_TYPE, "Unrecognized volume type"},
    {"ERROR_NO_IMAGE_TO_READ", ERROR_NO_IMAGE_TO_READ, kNoImageToRead},
    {"ERROR_NO_IMAGE_TO_WRITE", ERROR_NO_IMAGE_TO_WRITE, kNoImageToWrite},
    {"ERROR_NO_IMAGE_TO_POSITION_IN", ERROR_NO_IMAGE_TO_POSITION_IN, kNoImageToPositionIn},
};
const Utilities::StringTable kClonePointMessageTable(kClonePointMessages, std::size(kClonePointMessages));

struct OptionName {
    TransferOption code;
    const char* name;
};
constexpr OptionName kOptionNames[] = {
    {OPTION_DISK_TO_DISK, "OPTION_DISK_TO_DISK"},
    {OPTION_DISK_TO_FILE, "OPTION_DISK_TO_FILE"},
    {OPTION_FILE_TO_DISK, "OPTION_FILE_TO_DISK"},
    {OPTION_PART_TO_PART, "OPTION_PART_TO_PART"},
    {OPTION_PART_TO_FILE, "OPTION_PART_TO_FILE"},
    {OPTION_FILE_TO_PART, "OPTION_FILE_TO_PART"},
    {OPTION_CHECK_DISK, "OPTION_CHECK_DISK"},
    {OPTION_CHECK_FILE, "OPTION_CHECK_FILE"},
    {OPTION_CRC32_DISK_CREATE, "OPTION_CRC32_DISK_CREATE"},
    {OPTION_CRC32_DISK_VERIFY, "OPTION_CRC32_DISK_VERIFY"},
    {OPTION_CRC32_DUMP_CREATE, "OPTION_CRC32_DUMP_CREATE"},
    {OPTION_CRC32_DUMP_VERIFY, "OPTION_CRC32_DUMP_VERIFY"},
    {OPTION_CRC32_PART_CREATE, "OPTION_CRC32_PART_CREATE"},
    {OPTION_CRC32_PART_VERIFY, "OPTION_CRC32_PART_VERIFY"},
};

Utilities::ConfigurationRef globalSettings()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store;
}

// An http name without its user and password.
std::string shownName(const std::string& name)
{
    if (name.rfind("http", 0) != 0)
        return name;
    return maskSecrets(name);
}

const ImagePartitionRecord& emptyPartition()
{
    static const ImagePartitionRecord record;
    return record;
}

} // namespace

bool isImageCreateOption(TransferOption option)
{
    return option == OPTION_DISK_TO_FILE || option == OPTION_PART_TO_FILE || option == OPTION_CHECK_DISK;
}

bool isImageRestoreOption(TransferOption option)
{
    return option == OPTION_FILE_TO_DISK || option == OPTION_FILE_TO_PART;
}

bool isImageCheckOption(TransferOption option)
{
    return option == OPTION_CHECK_FILE || option == OPTION_CRC32_DUMP_CREATE || option == OPTION_CRC32_DUMP_VERIFY;
}

const char* transferOptionName(TransferOption option)
{
    for (const OptionName& entry : kOptionNames)
        if (entry.code == option)
            return entry.name;
    return nullptr;
}

ClonePoint::ClonePoint()
{
    Core::TraceScope scope(kTraceClass, "ClonePoint");
    const std::size_t size = TRANSFER_SIZE + kTransferBufferExtra;
    bool conserve = true;
    if (Utilities::ConfigurationRef store = globalSettings())
        conserve = store.getBool("ConventionalMemory::conserve", true);
    if (!conserve) {
        std::shared_ptr<Hal::ConvMemoryAllocation> block = Hal::allocateConvMemory(size, TOVRA_HERE);
        transferBuffer_ = static_cast<std::uint8_t*>(block->getBuffer());
        bufferHolder_ = std::move(block);
    } else {
        heapBuffer_ = std::make_unique<std::uint8_t[]>(size);
        transferBuffer_ = heapBuffer_.get();
    }
    reset(false);
}

ClonePoint::~ClonePoint()
{
    // A destructor runs while an error unwinds: a device that fails to end
    // its work (a link already gone) must not end the process.
    try {
        close();
    } catch (...) {
    }
    try {
        dropDevice();
    } catch (...) {
    }
}

void ClonePoint::dropDevice()
{
    if (device_ == nullptr)
        return;
    deviceCommand* device = device_;
    device_ = nullptr;
    try {
        device->CleanUp();
    } catch (...) {
        delete device;
        throw;
    }
    delete device;
}

void ClonePoint::buildSettings()
{
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> layered(new Poco::Util::LayeredConfiguration());
    Poco::AutoPtr<Poco::Util::MapConfiguration> own(new Poco::Util::MapConfiguration());
    layered->add(Poco::Util::AbstractConfiguration::Ptr(own), 1, true);
    if (Utilities::ConfigurationRef store = globalSettings())
        layered->add(Poco::Util::AbstractConfiguration::Ptr(store.get(), true), 2, false);
    settings_ = layered;
    ownSettings_ = own;
}

void ClonePoint::reset(bool keepSettings)
{
    Core::TraceScope scope(kTraceClass, "reset");
    dropDevice();
    if (keepSettings)
        return;
    driveRecord_ = ImageDriveRecord();
    buildSettings();
    transferOption_ = OPTION_NONE;
    sizeAllocationMode_ = 0;
    currentVolume_ = 0;
    indexing_ = 0;
    progressTotal_ = 0;
    progressDone_ = 0;
    bootIniNumbers_ = {};
}

tvCompressor& ClonePoint::getCompressor()
{
    return compressor_;
}

const ImagePartitionRecord& ClonePoint::getPartition(std::size_t index) const
{
    if (index >= driveRecord_.partitions.size())
        return emptyPartition();
    return driveRecord_.partitions[index];
}

std::size_t ClonePoint::getPartitionCount() const
{
    return driveRecord_.partitions.size();
}

ImageDriveRecord& ClonePoint::getDriveRecord()
{
    return driveRecord_;
}

deviceCommand* ClonePoint::getDevice() const
{
    return device_;
}

std::uint32_t ClonePoint::getCurrentVolume() const
{
    return currentVolume_;
}

std::string ClonePoint::getName() const
{
    return name_;
}

void ClonePoint::setName(const std::string& name)
{
    name_ = name;
}

std::u16string ClonePoint::getCurrentFile() const
{
    return currentFile_;
}

std::uint64_t ClonePoint::getProgressTotal() const
{
    return progressTotal_;
}

std::uint64_t ClonePoint::getProgressDone() const
{
    return progressDone_;
}

template <class Apply>
void ClonePoint::alongSinks(Apply apply)
{
    // A chain that loops back stops where it started.
    for (ClonePoint* point = this; point != nullptr; point = point->sink_) {
        apply(*point);
        if (point->sink_ == this)
            break;
    }
}

void ClonePoint::setProgressTotal(std::uint64_t total)
{
    progressTotal_ = total;
    if (sink_ != nullptr && sink_ != this)
        sink_->setProgressTotal(total);
}

void ClonePoint::setProgressDone(std::uint64_t done)
{
    progressDone_ = done;
    if (sink_ != nullptr && sink_ != this)
        sink_->setProgressDone(done);
}

void ClonePoint::setTransferOption(TransferOption option)
{
    transferOption_ = option;
    if (sink_ != nullptr && sink_ != this)
        sink_->setTransferOption(option);
}

void ClonePoint::setSink(ClonePoint* sink)
{
    Core::TraceScope scope(kTraceClass, "setSink");
    if (sink_ != nullptr)
        raiseSystemError(static_cast<int>(ERROR_SINK_EXISTS));
    sink_ = sink;
    if (sink != nullptr)
        sink->source_ = this;
}

void ClonePoint::setDevice(deviceCommand* device, bool deleteOld)
{
    if (deleteOld && device_ != device)
        dropDevice();
    device_ = device;
}

void ClonePoint::setDevice(deviceCommand* device)
{
    device_ = device;
}

void ClonePoint::setIndexing(std::uint32_t indexing)
{
    indexing_ = indexing;
    if (sink_ != nullptr && sink_ != this)
        sink_->setIndexing(indexing);
}

void ClonePoint::setCurrentVolume(std::uint32_t index)
{
    currentVolume_ = index;
}

void ClonePoint::addVolume(std::uint64_t id)
{
    if (std::find(volumes_.begin(), volumes_.end(), id) != volumes_.end())
        raiseSystemError(static_cast<int>(ERROR_VOLUME_EXISTS));
    volumes_.push_back(id);
}

void ClonePoint::removeVolume(std::uint64_t id)
{
    const auto found = std::find(volumes_.begin(), volumes_.end(), id);
    if (found == volumes_.end())
        raiseSystemError(static_cast<int>(ERROR_VOLUME_NOT_FOUND));
    volumes_.erase(found);
}

void ClonePoint::clearPartitions()
{
    driveRecord_.partitions.clear();
}

void ClonePoint::dumpStatus(std::ostream& out)
{
    out << "Name:            " << shownName(name_) << "\n";
    out << "Current volume:  " << currentVolume_ << "\n";
    out << "Current file:    " << ExtLib::ucs2ToUtf8(currentFile_) << "\n";
    out << "Transfer option: ";
    if (const char* name = transferOptionName(transferOption_))
        out << name;
    else
        out << transferOptionCode(transferOption_);
    out << "\n";
    out << "Policy\n";
    out << "======\n";
    out << "\n\n";
}

ClonePoint* ClonePoint::getCRCImage()
{
    return nullptr;
}

std::u16string ClonePoint::nameText() const
{
    return {};
}

void ClonePoint::setCheckPass(bool on)
{
    checkPass_ = on ? 1 : 0;
    if (sink_ != nullptr)
        sink_->checkPass_ = checkPass_;
}

void ClonePoint::addSectorRange(std::uint64_t start, std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i)
        badSectors_.push_back(start + i);
}

deviceCommand* ClonePoint::takeDevice() noexcept
{
    deviceCommand* device = device_;
    device_ = nullptr;
    return device;
}

void ClonePoint::closeAndDropDevice()
{
    close();
    dropDevice();
}

bool ClonePoint::getBool(const std::string& key, bool defaultValue) const
{
    return settings_->getBool(key, defaultValue);
}

int ClonePoint::getInt(const std::string& key, int defaultValue) const
{
    return settings_->getInt(key, defaultValue);
}

std::uint64_t ClonePoint::getUInt64(const std::string& key, std::uint64_t defaultValue) const
{
    return settings_->getUInt64(key, defaultValue);
}

std::string ClonePoint::getString(const std::string& key) const
{
    return settings_->getString(key);
}

std::string ClonePoint::getString(const std::string& key, const std::string& defaultValue) const
{
    return settings_->getString(key, defaultValue);
}

std::u16string ClonePoint::getUcs2String(const std::string& key) const
{
    return ExtLib::utf8ToUcs2(getString(key).c_str());
}

void ClonePoint::setBool(const std::string& key, bool value)
{
    alongSinks([&](ClonePoint& point) { point.ownSettings_->setBool(key, value); });
}

void ClonePoint::setInt(const std::string& key, int value)
{
    alongSinks([&](ClonePoint& point) { point.ownSettings_->setInt(key, value); });
}

void ClonePoint::setUInt64(const std::string& key, std::uint64_t value)
{
    alongSinks([&](ClonePoint& point) { point.ownSettings_->setUInt64(key, value); });
}

void ClonePoint::setString(const std::string& key, const std::string& value)
{
    alongSinks([&](ClonePoint& point) { point.ownSettings_->setString(key, value); });
}

PartitionCloneScope::PartitionCloneScope(ProgressCallback* progress, ClonePoint* point)
    : progress_(progress), point_(point)
{
    if (progress_ == nullptr)
        return;
    progress_->prePartitionClone(point_);
    // Nothing of the partition before stays shown as the file being copied.
    progress_->preFileClone(point_, u"", 0);
}

PartitionCloneScope::~PartitionCloneScope()
{
    if (progress_ != nullptr)
        progress_->postPartitionClone(point_);
}

FileCloneScope::FileCloneScope(ClonePoint* point, std::uint64_t count, const std::u16string& name,
                               ProgressCallback* progress)
    : point_(point), name_(name), progress_(progress)
{
    if (progress_ != nullptr)
        progress_->preFileClone(point_, name_, count);
}

FileCloneScope::~FileCloneScope()
{
    if (progress_ != nullptr)
        progress_->postFileClone(point_, name_);
}

std::size_t ClonePoint::read(void* buffer, std::size_t n)
{
    return streamRead(buffer, n);
}

std::size_t ClonePoint::write(const void* buffer, std::size_t n)
{
    const std::size_t written = streamWrite(buffer, n);
    byteTotal_ += written;
    lastPosition_ = streamPosition();
    return written;
}

std::uint64_t ClonePoint::getPos()
{
    return streamPosition();
}

std::uint64_t ClonePoint::setPos(std::uint64_t position)
{
    lastPosition_ = position;
    return streamSeek(position);
}

std::size_t ClonePoint::streamRead(void*, std::size_t)
{
    raiseSystemErrorText(ERROR_NO_IMAGE_TO_READ, kNoImageToRead, shownName(name_).c_str());
}

std::size_t ClonePoint::streamWrite(const void*, std::size_t)
{
    raiseSystemErrorText(ERROR_NO_IMAGE_TO_WRITE, kNoImageToWrite, shownName(name_).c_str());
}

std::uint64_t ClonePoint::streamPosition()
{
    return 0;
}

std::uint64_t ClonePoint::streamSeek(std::uint64_t)
{
    raiseSystemErrorText(ERROR_NO_IMAGE_TO_POSITION_IN, kNoImageToPositionIn, shownName(name_).c_str());
}

std::uint64_t ClonePoint::getCompressionBufferSize()
{
    return getCompressor().getCompressionBufferSize();
}

std::uint8_t* compressionCopyBuffer(ClonePoint& point)
{
    tvCompressor& compressor = point.getCompressor();
    compressor.allocateBuffers(point.get(Utilities::Keys::kFlagExplode));
    return compressor.getCopyBuffer();
}

std::string numberToString(std::int32_t value)
{
    return std::to_string(value);
}

std::string longToString(std::int64_t value)
{
    return std::to_string(value);
}

std::string unsignedLongToString(std::uint64_t value)
{
    return std::to_string(value);
}

namespace {

// The guards alive over each device.
std::map<deviceCommand*, int>& quietDepths()
{
    static std::map<deviceCommand*, int> depths;
    return depths;
}

} // namespace

SuspendDeviceGuard::SuspendDeviceGuard(ClonePoint* point) : device_(point != nullptr ? point->getDevice() : nullptr)
{
    if (device_ != nullptr && quietDepths()[device_]++ == 0)
        device_->setMulticastEnabled(false);
}

SuspendDeviceGuard::~SuspendDeviceGuard()
{
    if (device_ == nullptr || --quietDepths()[device_] > 0)
        return;
    quietDepths().erase(device_);
    device_->setMulticastEnabled(true);
}

} // namespace Tovra
