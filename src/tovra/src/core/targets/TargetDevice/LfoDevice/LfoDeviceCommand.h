// The target device of an image span file on a volume of the file-access
// layer, with the image-file devices stacked on the file's stream.
#pragma once

#include "ComplexStream/AlignBufferedImageFileDevice.h"
#include "ComplexStream/BufferAdjustingImageFileDevice.h"
#include "ComplexStream/ImageFileDevice.h"
#include "Disk/Cache/CacheController.h"
#include "tovra/src/core/targets/DriveList/DriveList.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoPathResolver.h"

#include <memory>
#include <string>

namespace Tovra {

class LfoDeviceCommand : public deviceCommand,
                         public ComplexStream::BufferAdjustingImageFileDevice::BufferAdjuster {
public:
    LfoDeviceCommand();
    ~LfoDeviceCommand() override;

    int getDeviceType() override { return kDeviceImageFile; }
    bool DoOpen(const std::string& name, int mode, bool createDirectories) override;
    // The file opened only if found: a name that is not there raises nothing.
    bool DoExists(const std::string& name, std::int64_t* length) override;
    bool DoDeleteFileOnDevice(const std::string& name) override;
    bool Close() override;
    void CleanUp() override;
    std::int64_t Lseek(std::int64_t offset, int origin) override;
    std::int32_t Read(void* buffer, std::uint32_t length) override;
    std::int32_t Write(const void* buffer, std::uint32_t length) override;
    bool Eof() override { return endOfData_; }
    std::int64_t Filelength() override;
    std::int64_t GetFreeSpaceOnDevice() override;
    std::int64_t GetFreeSpaceForName(const std::string& name) override;
    std::uint32_t GrabBuffer(std::int64_t position, void* buffer, std::uint32_t length) override;
    // A directory on the current volume; its path has no volume part.
    bool MakeDirectory(const std::string& path) override;
    bool MakeDirectoryPath(const std::vector<std::string>& components) override;
    void SetupForBulkAccess(bool useGivenSize, std::uint64_t bufferSize) override;
    void SetupForCheckReads(bool on, bool direct) override;
    std::shared_ptr<Core::GenericError> GetLastError() override;
    bool supportsLongFileNames() override;
    bool forcesSpanning() override;
    // The drive list (DriveList): rebuilt by StartDriveEnumeration, built
    // on the first GetDriveInfo when empty.
    void StartDriveEnumeration(bool writableOnly) override { drives_.enumerate(writableOnly); }
    bool GetNextDrive(DriveInfo& info) override { return drives_.next(info); }
    bool GetDriveInfo(const std::string& name, DriveInfo& info) override { return drives_.find(name, info); }
    int GetDrive(const std::string& imagePath) override { return DriveList::diskAndStart(imagePath, nullptr); }
    int GetDriveAndStart(const std::string& imagePath, std::int64_t& start) override
    {
        return DriveList::diskAndStart(imagePath, &start);
    }
    int GetLocalDriveLetterIndex(const std::string& imagePath) override
    {
        return DriveList::localDriveLetterIndex(imagePath);
    }
    // Directory browsing: each success leaves its entry in findBlock().
    // Below the root the first entry is "..".
    bool FindFirst(const std::string& directory) override;
    bool FindNext() override;
    bool GetFileInfo(const std::string& path) override;

    void adjustBufferSize(std::uint64_t size) override;
    void finaliseBufferSize(std::uint64_t size) override;

    // The alignment for a buffer of size (which is rounded up to it).
    static std::uint64_t calculateAlignmentAndBufferSizes(std::uint64_t& size, std::uint64_t preferred);
    // "Last LFO ..." lines of the abort report; empty before any path.
    static std::string generateAbortInformation();

private:
    // Keeps the name and mode and finds the name's volume and path; false
    // when the name reaches no file.
    bool resolveForOpen(const std::string& name, int mode);
    bool getFilesystem(const std::string& name);
    bool buildDeviceStack(bool reopen);
    void reopenCurrentFile();
    void finishBufferFinalisation();
    std::uint64_t preferredTransferSize();
    void recordError(const Core::XRuntime& error);
    // recordError, then raises an HTTP error again; called inside the
    // handler of the error.
    void recordErrorRaisingHttp(const Core::XRuntime& error);
    void dropStack();
    // The entry of a path's components on its volume, or none.
    Filesystem::LfoDirectoryEntryRef findEntry(const std::string& path);
    static void formatFfblk(Filesystem::LfoDirectoryEntry& entry);

    Filesystem::LfoFilesystemRef filesystem_;
    LfoResolvedPath path_;
    Filesystem::LfoStreamRef stream_;
    ComplexStream::ImageFileDeviceRef top_;
    std::shared_ptr<ComplexStream::AlignBufferedImageFileDevice> aligned_;
    // The cache memory the double buffers of a read stand for, while they live.
    std::shared_ptr<Disk::CacheController::Reservation> reservation_;
    std::string name_;
    int mode_ = 0;
    bool endOfData_ = false;
    bool bulkAccess_ = false;
    bool useGivenSize_ = false;
    // A check's reads: ahead of the reader, direct where asked.
    bool checkReads_ = false;
    bool directReads_ = false;
    std::uint64_t givenSize_ = 0;
    bool finalisationPending_ = false;
    ComplexStream::SharedBytes grabbed_;
    std::uint64_t grabbedLength_ = 0;
    Filesystem::LfoDirectoryIteratorRef iterator_;
    bool parentReturned_ = false;
    DriveList drives_;
};

// -BUFFERSIZE=<KiB> (and -SLOWFILE with 0); negative counts as 0.
void setImageBufferSize(std::int64_t kibibytes);
// Forgets the explicit size.
void clearImageBufferSize();

// The file-access open mode for a device mode.
int fsOpenMode(int deviceMode, bool reopen);

} // namespace Tovra
