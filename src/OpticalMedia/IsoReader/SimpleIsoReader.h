// The ISO reader of a disc in a drive: the volume descriptors, the Joliet
// (else ISO 9660) hierarchy and the span files of its root by number.
#pragma once

#include "OpticalMedia/IsoReader/I_SimpleIsoReader.h"
#include "OpticalMedia/IsoTree/I_CdDrive.h"
#include "OpticalMedia/IsoTree/IsoItem.h"
#include "OpticalMedia/IsoTree/cdstream.h"

#include <map>
#include <memory>
#include <string>

namespace Tovra {

class SimpleIsoReader : public I_SimpleIsoReader {
public:
    SimpleIsoReader() = default;
    virtual ~SimpleIsoReader() = default;

    // Reads the descriptors and the directory hierarchies of the disc.
    void attach(std::shared_ptr<I_CdDrive> drive);

    CdResult open() override;
    void close() override;
    void getSpanRange(int* first, int* last) override;
    bool openFile(int span, bool* skipped) override;
    void closeFile() override;
    std::int64_t read(std::int64_t length, void* buffer) override;
    bool seek(std::int64_t position) override;
    std::int64_t fileSize() override;
    bool atEnd() override;

    IsoImageTree& tree() { return mTree; }
    // Whether the disc's boot catalogue (when it has one) was found sound.
    bool bootCatalogValid() const { return mBootCatalogValid; }

private:
    void checkBootCatalog(std::uint32_t sector);

    std::shared_ptr<I_CdDrive> mDrive;
    IsoImageTree mTree;
    std::unique_ptr<icdstream> mCurrentFile;
    std::shared_ptr<IsoItem> mCurrentItem;
    std::map<std::string, std::shared_ptr<IsoItem>> mSpanFiles;
    std::shared_ptr<IsoVolume> mVolume;
    int mFirstSpan = 1000000;
    int mLastSpan = 0;
    bool mBootCatalogValid = false;
    // A descriptor or directory of the disc could not be read.
    bool mUnreadable = false;
};

// The span number of a file name, or 0 when it names no span file.
int isoSpanNumber(const std::string& name);

}
