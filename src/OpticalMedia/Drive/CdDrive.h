// The CD library's drive: an MMC drive by index, or a drive that writes an
// ISO image file. Its medium is made on demand and dropped after errors and
// after each disc (an image file's medium stays).
#pragma once

#include "OpticalMedia/IsoTree/I_CdDrive.h"
#include "OpticalMedia/IsoTree/cdstream.h"
#include "OpticalMedia/Media/I_CdMedia.h"

#include <memory>
#include <string>

namespace Tovra {

enum class DriveKind { None = 0, Mmc = 1, IsoFile = 2 };

class CdDrive : public I_CdDrive {
public:
    CdDrive() = default;
    ~CdDrive() override;

    // The drive of an index: Mmc when INQUIRY answers an optical device.
    void init(int index);
    // A drive that writes the image file; false without a path.
    bool initIsoFile(const char* path);

    bool isIsoFile() override { return mKind == DriveKind::IsoFile; }
    bool isPresent(bool) override { return mKind == DriveKind::Mmc; }
    bool isWriter() override { return mKind == DriveKind::Mmc; }
    Mmc::MediaStatus* getMediaInfo() override;
    CdResult setBootImage(const char*) override { return NotSupported; }
    CdResult setFileImage(const char*) override { return NotSupported; }
    CdResult getReadyState() override;
    CdResult startWrite(bool newSet, CdProgressFn progress, std::shared_ptr<I_CdDrive> self) override;
    CdResult writeIso(IsoImageTree& tree, CdProgressFn progress) override;
    CdResult checkCapacity(IsoImageTree& tree, CdProgressFn progress) override;
    int writeData(const void* buffer, int length) override;
    CdResult endWrite(const char* label) override;
    CdResult erase(bool wholeDisc) override;
    CdResult eraseProgress(double* percent) override;
    CdResult eject() override;
    const char* vendorId() override { return mVendor; }
    const char* productId() override { return mProduct; }
    CdResult readSectors(std::uint32_t address, std::uint16_t count, void* buffer) override;
    CdResult writeSectors(std::uint32_t address, std::uint16_t count, const void* buffer, std::uint32_t* next) override;

    DriveKind kind() const { return mKind; }
    I_CdMedia* media() const { return mMedia.get(); }

private:
    void ensureMedia();
    // The medium of the disc, made when missing; Error without one.
    CdResult mediaForWrite(CdProgressFn progress);
    // Needed and available sectors of the tree on the medium.
    void sizesOf(IsoImageTree& tree, std::uint32_t& needed, std::uint32_t& capacity);
    // Formattable and with a cluster size or not eraseable: a format erases.
    bool erasesByFormat() const;
    // Done marks the disc blank, running goes on, anything else drops the
    // medium.
    CdResult settleErase(CdResult result);

    int mIndex = 0;
    DriveKind mKind = DriveKind::None;
    char mVendor[18] = {};
    char mProduct[18] = {};
    std::unique_ptr<I_CdMedia> mMedia;
    Mmc::MediaStatus mStatus;
    std::unique_ptr<IsoImageTree> mTree;
    int mFileCount = 0;
    std::shared_ptr<IsoComplexFile> mImageFile;
    std::unique_ptr<ocdstream> mStream;
};

}
