// The target device of an image on CD/DVD discs ("@CD-R<n>"): written
// through an optical drive of the CD library, read back through its ISO
// reader; a machine without an optical drive has no drive to open.
#pragma once

#include "OpticalMedia/IsoReader/I_SimpleIsoReader.h"
#include "OpticalMedia/IsoTree/I_CdDrive.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include <iosfwd>
#include <memory>
#include <vector>

namespace Tovra {

class cdDeviceCommand : public deviceCommand {
public:
    cdDeviceCommand(ClonePoint* source, ClonePoint* destination);
    ~cdDeviceCommand() override;

    int getDeviceType() override { return kDeviceCdDvd; }
    // No drive for the name: usage error TXT_CD_R_INVALID_DRIVE. Mode 3
    // starts a write on a blank disc, any other mode opens the disc's image.
    bool DoOpen(const std::string& name, int mode, bool createDirectories) override;
    bool Close() override;
    std::int64_t Lseek(std::int64_t offset, int origin) override;
    // While reading, the bytes of the disc's open file.
    std::int64_t Filelength() override;
    std::int32_t Read(void* buffer, std::uint32_t length) override;
    std::int32_t Write(const void* buffer, std::uint32_t length) override;
    // Every drive, or the writers only.
    void StartDriveEnumeration(bool writersOnly) override;
    bool GetNextDrive(DriveInfo& info) override;
    bool GetDriveInfo(const std::string& name, DriveInfo& info) override;
    // Why the last open or read failed; none after a success.
    std::shared_ptr<Core::GenericError> GetLastError() override { return lastError_; }
    // The open file was read to its end.
    bool Eof() override { return !readFault_; }
    bool forcesSpanning() override { return true; }

    const std::shared_ptr<I_CdDrive>& drive() const { return drive_; }
    // "Tovra::DefaultCDDriveNo" as the last open read it: the drive a
    // continuation of an image takes when its name gives none.
    int defaultDriveNumber() const noexcept { return defaultDriveNumber_; }

private:
    // Raises internal error 10501 without a drive.
    I_CdDrive& cdDriveOrNull();
    // The drive's state, asked again while it becomes ready.
    int checkReady();
    // A disc holding data may be written over when the user agrees (12
    // when not); no description of it is no disc (1).
    void checkForOverwrite(int& status, bool continuation = false);
    // Erases a written rewritable disc (status 2).
    bool eraseMedia(int status);
    // The disc of the image's first file, or of the stamp in the name.
    bool openForReading();
    // A continuation starts the next disc of the set being written.
    bool openForWriting(bool continuation);
    // The next blank disc asked for; a cancel the user upholds raises.
    void askForNextDisc();
    // Why the disc offered for the next span cannot be written.
    void showNextDiscStatus(int status);
    // The disc in the drive is not the one wanted: out it goes, and the
    // user is asked for the right one; false when nobody gives it.
    bool changeDisc(std::uint32_t messageId, std::uint32_t buttonsId, int& changes);
    // The reader of the drive's disc when it opens with span files.
    std::shared_ptr<I_SimpleIsoReader> openDisc(int& result);
    // Without a required time stamp any file; else one that begins with the
    // image's signature and that stamp.
    bool holdsImage(I_SimpleIsoReader& reader, int file) const;
    // The open file's last byte can be read: the disc is not cut short.
    bool fileReadable(bool skipped);
    void fail(const std::string& text);
    // Raises the device error of the message with the code.
    [[noreturn]] void cdAbort(std::uint32_t messageId, int code);

    ClonePoint* source_;
    ClonePoint* destination_;
    std::shared_ptr<I_CdDrive> drive_;
    std::shared_ptr<I_SimpleIsoReader> reader_;
    int driveNumber_ = -1;    // 1-based; -1 before an open
    std::int64_t position_ = 0; // in the image, as read or written here
    int fileNumber_ = 0;      // the span file open on the disc
    int lastFile_ = 0;
    int discCounter_ = 0;     // numbers the volume labels
    bool writing_ = false;
    bool hasTimeStamp_ = false;
    std::uint32_t timeStamp_ = 0;
    int defaultDriveNumber_ = 0;
    std::shared_ptr<Core::GenericError> lastError_;
    bool readFault_ = false;
    // The last write filled the disc: the next open goes on with the
    // following disc.
    bool continuing_ = false;
    std::vector<DriveInfo> drives_;
    std::size_t cursor_ = 0;
};

// The device that opened a drive last, while it exists.
cdDeviceCommand*& cdDeviceInUse();
// Set while a call into the optical library runs.
bool& cdBusy();
// The library version, the drive's texts and the library's diagnostic
// lines, only while the library is busy.
void dumpCdDiagnostics(std::ostream& report, ClonePoint* source, ClonePoint* destination);

} // namespace Tovra
