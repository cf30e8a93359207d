// A stream buffer whose file is one item of an ISO tree on a drive: reads
// take whole sectors of the item's extents; writes append whole sectors to a
// file of parts, asking the medium where each new part goes.
#pragma once

#include "OpticalMedia/Iostream/streambuf.h"
#include "OpticalMedia/IsoTree/IsoItem.h"

#include <cstdint>
#include <memory>

namespace Tovra {

class I_CdDrive;

class cdstreambuf : public Iostream::streambuf {
public:
    ~cdstreambuf() override;

    int sync() override;
    int underflow() override;
    int overflow(int byte) override;
    std::int64_t seekoff(std::int64_t offset, int direction, int mode) override;
    void setFinishing(bool finishing) override { mFinishing = finishing; }

    bool openForReading(std::shared_ptr<I_CdDrive> drive, std::shared_ptr<IsoItem> item);
    bool openForWriting(std::shared_ptr<I_CdDrive> drive, std::shared_ptr<IsoItem> item);
    void close();
    bool isOpen() const { return mItem != nullptr; }
    // The medium took the last run and is full.
    bool full() const { return mFull; }

private:
    // Memory of that many sectors, once: 1, or -1 when there is none.
    int allocateSectors(std::uint32_t sectors);
    // Writes the pending output (every byte when finishing, else whole
    // sectors of a full buffer).
    int writePending();

    std::shared_ptr<I_CdDrive> mDrive;
    std::shared_ptr<IsoItem> mItem;
    bool mFinishing = false;
    // The medium is full: no further output.
    bool mFull = false;
};

}
