// The medium of a drive that writes an ISO image into a file: sector n is
// bytes n × 2,048 on of the file; no capacity limit, nothing to blank.
#pragma once

#include "OpticalMedia/Iostream/fstream.h"
#include "OpticalMedia/Media/I_CdMedia.h"

#include <memory>
#include <string>

namespace Tovra {

class IsoFileMedia : public I_CdMedia {
public:
    explicit IsoFileMedia(std::string path);
    ~IsoFileMedia() override;

    CdResult startWrite() override;
    int reservedQuery() override { return -1; }
    CdResult endWrite(IsoImageTree& tree, CdProgressFn progress) override;
    CdResult writeTree(IsoImageTree& tree, std::uint64_t totalBytes, CdProgressFn progress) override;
    CdResult blank(bool) override { return Ok; }
    CdResult blankProgress(double* percent) override;
    std::uint32_t capacity() override { return 0xFFFFFFFF; }
    CdResult readSectors(std::uint32_t sector, std::uint16_t count, void* buffer) override;
    CdResult writeSectors(std::uint32_t sector, std::uint16_t count, const void* buffer, std::uint32_t* next) override;
    virtual CdResult writeFile(const std::shared_ptr<IsoSimpleFile>& item, const std::string& name, std::uint64_t* done,
                               std::uint64_t total, CdProgressFn progress);
    virtual int reservedSlot() { return 0; }

    std::uint32_t nextSector() const { return mNextSector; }

private:
    // The stream, opened on first use: for writing (the file made empty) or
    // for reading; a stream opened for reading takes no writes.
    Iostream::istream* openForReading();
    Iostream::fstream* openForWriting();
    bool writeAt(std::uint32_t sector, std::uint32_t count, const void* buffer);

    std::unique_ptr<Iostream::fstream> mStream;
    std::unique_ptr<Iostream::ifstream> mReadStream;
    std::string mPath;
    std::uint32_t mNextSector = 0;
};

}
