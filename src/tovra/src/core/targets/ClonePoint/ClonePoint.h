// One end of an operation: a disk or partition, an image, or the peer.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "Utilities/Settings/SettingKey.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ImageKey.h"
#include "tovra/src/core/base/TransferOptions.h"

#include <Poco/AutoPtr.h>
#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/MapConfiguration.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class deviceCommand;
class ProgressCallback;

// The transfer buffer holds kTransferBufferExtra bytes more than
// TRANSFER_SIZE, the unit in which the copy drivers move data.
inline constexpr std::size_t kTransferBufferExtra = 500;

bool isImageCreateOption(TransferOption option);
bool isImageRestoreOption(TransferOption option);
bool isImageCheckOption(TransferOption option);
// "OPTION_DISK_TO_DISK" and so on; null for a code outside the table.
const char* transferOptionName(TransferOption option);

class ClonePoint {
public:
    ClonePoint();
    ClonePoint(const ClonePoint&) = delete;
    ClonePoint& operator=(const ClonePoint&) = delete;
    virtual ~ClonePoint();

    virtual void hook1() {}
    virtual void close() {}
    // Drops the device; unless keepSettings, also the drive record, the
    // point's own settings and the operation's counters.
    virtual void reset(bool keepSettings);
    virtual tvCompressor& getCompressor();
    // The key the image's records are scrambled under: the run's password.
    ImageKey imageKey() const { return currentImageKey(); }
    virtual const ImagePartitionRecord& getPartition(std::size_t index) const;
    virtual std::size_t getPartitionCount() const;
    virtual ImageDriveRecord& getDriveRecord();
    virtual deviceCommand* getDevice() const;
    virtual std::uint32_t getCurrentVolume() const;
    virtual std::string getName() const;
    virtual void setName(const std::string& name);
    virtual std::u16string getCurrentFile() const;
    virtual std::uint64_t getProgressTotal() const;
    virtual std::uint64_t getProgressDone() const;
    // On this point and along its sinks.
    virtual void setProgressTotal(std::uint64_t total);
    virtual void setProgressDone(std::uint64_t done);
    virtual void setTransferOption(TransferOption option);
    // A point has at most one sink: ERROR_SINK_EXISTS otherwise.
    virtual void setSink(ClonePoint* sink);
    // Takes ownership; deletes the old device first when asked.
    virtual void setDevice(deviceCommand* device, bool deleteOld);
    virtual void setDevice(deviceCommand* device);
    virtual void setIndexing(std::uint32_t indexing);
    virtual void setCurrentVolume(std::uint32_t index);
    virtual void hook23() {}
    // ERROR_VOLUME_EXISTS for an id already added.
    virtual void addVolume(std::uint64_t id);
    // ERROR_VOLUME_NOT_FOUND for an id not added.
    virtual void removeVolume(std::uint64_t id);
    virtual void clearPartitions();
    virtual void dumpStatus(std::ostream& out);
    virtual ClonePoint* getCRCImage();
    virtual std::u16string nameText() const;

    TransferOption getTransferOption() const noexcept { return transferOption_; }
    ClonePoint* getSink() const noexcept { return sink_; }
    ClonePoint* getSource() const noexcept { return source_; }
    bool isReady() const noexcept { return ready_ != 0; }
    void setReady(bool ready) noexcept { ready_ = ready ? 1 : 0; }
    std::uint32_t getIndexing() const noexcept { return indexing_; }
    std::uint8_t getSizeAllocationMode() const noexcept { return sizeAllocationMode_; }
    void setSizeAllocationMode(std::uint8_t mode) noexcept { sizeAllocationMode_ = mode; }
    bool isCheckPass() const noexcept { return checkPass_ != 0; }
    // On this point and its sink.
    void setCheckPass(bool on);
    void setCurrentFile(const std::u16string& name) { currentFile_ = name; }
    const std::vector<std::uint64_t>& getVolumes() const noexcept { return volumes_; }
    std::uint8_t* getTransferBuffer() const noexcept { return transferBuffer_; }
    std::uint8_t* getRecordBuffer() const noexcept { return transferBuffer_ + 2; }
    // COPY_BUFFER_SIZE once the compressor's copy buffer exists, else 0.
    std::uint64_t getCompressionBufferSize();
    // Sector numbers start to start + count - 1 join the bad-sector list.
    void addSectorRange(std::uint64_t start, std::uint64_t count);
    const std::vector<std::uint64_t>& getBadSectors() const noexcept { return badSectors_; }
    // The BOOT.INI "partition(n)" numbers of the partition being copied on
    // its source and destination disks, set by the copy routine; -1 unknown.
    struct BootIniNumbers {
        int source = -1;
        int destination = -1;
    };
    const BootIniNumbers& getBootIniNumbers() const noexcept { return bootIniNumbers_; }
    void setBootIniNumbers(const BootIniNumbers& numbers) noexcept { bootIniNumbers_ = numbers; }
    // The caller owns the device; the point has none afterwards.
    deviceCommand* takeDevice() noexcept;
    // close, then the device's CleanUp and its deletion.
    void closeAndDropDevice();

    // The image's stream, for the copy drivers: an image point's tovRead,
    // tovWrite and positions. A point without an image raises.
    std::size_t read(void* buffer, std::size_t n);
    // Counts the bytes written and remembers the position after them.
    std::size_t write(const void* buffer, std::size_t n);
    std::uint64_t getPos();
    // Remembered as the last position.
    std::uint64_t setPos(std::uint64_t position);
    std::uint64_t getByteTotal() const noexcept { return byteTotal_; }
    std::uint64_t getLastPosition() const noexcept { return lastPosition_; }

    // The point's layered settings: its own values, else the settings store.
    bool getBool(const std::string& key, bool defaultValue) const;
    int getInt(const std::string& key, int defaultValue) const;
    std::uint64_t getUInt64(const std::string& key, std::uint64_t defaultValue) const;
    // Poco::NotFoundException when no layer holds the key.
    std::string getString(const std::string& key) const;
    std::string getString(const std::string& key, const std::string& defaultValue) const;
    std::u16string getUcs2String(const std::string& key) const;
    // On this point's own layer and on those of its sinks.
    void setBool(const std::string& key, bool value);
    void setInt(const std::string& key, int value);
    void setUInt64(const std::string& key, std::uint64_t value);
    void setString(const std::string& key, const std::string& value);

    // The same through a key of Utilities/Settings/SettingKeys.h: its type
    // and its default; fallback stands in where a reader has its own.
    template <Utilities::SettingKeyType Key>
    typename Key::value_type get(const Key& key) const
    {
        using T = typename Key::value_type;
        return Utilities::SettingAccess::read<T>(*this, key.name(), T(key.defaultValue()));
    }
    template <Utilities::SettingKeyType Key>
    typename Key::value_type get(const Key& key, const typename Key::value_type& fallback) const
    {
        return Utilities::SettingAccess::read<typename Key::value_type>(*this, key.name(), fallback);
    }
    template <Utilities::SettingKeyType Key>
    void set(const Key& key, const typename Key::value_type& value)
    {
        Utilities::SettingAccess::write<typename Key::value_type>(*this, key.name(), value);
    }

protected:
    virtual std::size_t streamRead(void* buffer, std::size_t n);
    virtual std::size_t streamWrite(const void* buffer, std::size_t n);
    virtual std::uint64_t streamPosition();
    virtual std::uint64_t streamSeek(std::uint64_t position);

private:
    void buildSettings();
    void dropDevice();
    template <class Apply>
    void alongSinks(Apply apply);

    std::string name_;
    std::uint64_t ready_ = 0;
    std::vector<std::uint64_t> volumes_;
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> settings_;
    Poco::AutoPtr<Poco::Util::MapConfiguration> ownSettings_;
    ImageDriveRecord driveRecord_;
    ClonePoint* source_ = nullptr;
    ClonePoint* sink_ = nullptr;
    deviceCommand* device_ = nullptr;
    std::uint8_t* transferBuffer_ = nullptr;
    TransferOption transferOption_ = OPTION_NONE;
    std::uint8_t sizeAllocationMode_ = 0;
    std::uint32_t currentVolume_ = 0;
    std::uint32_t indexing_ = 0;
    std::shared_ptr<void> bufferHolder_;
    std::unique_ptr<std::uint8_t[]> heapBuffer_;
    std::uint8_t checkPass_ = 0;
    std::u16string currentFile_;
    std::uint64_t progressTotal_ = 0;
    std::uint64_t progressDone_ = 0;
    tvCompressor compressor_;
    std::vector<std::uint64_t> badSectors_;
    std::uint64_t byteTotal_ = 0;
    std::uint64_t lastPosition_ = 0;
    BootIniNumbers bootIniNumbers_;
};

// Tells the listener that a partition copy begins (clearing the file shown)
// and, at its end, ends.
class PartitionCloneScope {
public:
    PartitionCloneScope(ProgressCallback* progress, ClonePoint* point);
    ~PartitionCloneScope();
    PartitionCloneScope(const PartitionCloneScope&) = delete;
    PartitionCloneScope& operator=(const PartitionCloneScope&) = delete;

private:
    ProgressCallback* progress_;
    ClonePoint* point_;
};

// The same for one file.
class FileCloneScope {
public:
    FileCloneScope(ClonePoint* point, std::uint64_t count, const std::u16string& name, ProgressCallback* progress);
    ~FileCloneScope();
    FileCloneScope(const FileCloneScope&) = delete;
    FileCloneScope& operator=(const FileCloneScope&) = delete;

private:
    ClonePoint* point_;
    std::u16string name_;
    ProgressCallback* progress_;
};

// Where a reader of the part form reads the n-byte block (after the part's
// u16) before tvUnCompressPart, at the point's "Tovra::FlagExplode";
// COPY_BUFFER_SIZE bytes.
std::uint8_t* compressionCopyBuffer(ClonePoint& point);

// Turns the point's device's multicast sending off for its lifetime; a guard
// inside another one over the same device leaves it off.
class SuspendDeviceGuard {
public:
    explicit SuspendDeviceGuard(ClonePoint* point);
    ~SuspendDeviceGuard();
    SuspendDeviceGuard(const SuspendDeviceGuard&) = delete;
    SuspendDeviceGuard& operator=(const SuspendDeviceGuard&) = delete;

private:
    deviceCommand* device_ = nullptr;
};

std::string numberToString(std::int32_t value);
std::string longToString(std::int64_t value);
std::string unsignedLongToString(std::uint64_t value);

} // namespace Tovra
