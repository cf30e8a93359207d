// Input and output streams over one ISO item on a drive, each owning its
// CD stream buffer.
#pragma once

#include "OpticalMedia/Iostream/istream.h"
#include "OpticalMedia/Iostream/ostream.h"
#include "OpticalMedia/IsoTree/cdstreambuf.h"

#include <memory>

namespace Tovra {

// Can be opened again after close. Opening reads nothing from the disc; the first sectors are
// fetched when the first byte is asked for.
class icdstream : public Iostream::istream {
public:
    icdstream();
    ~icdstream() override;
    icdstream(const icdstream&) = delete;
    icdstream& operator=(const icdstream&) = delete;

    bool open(std::shared_ptr<I_CdDrive> drive, std::shared_ptr<IsoItem> item);
    void close();
    bool isOpen() const { return mCdBuffer->isOpen(); }

private:
    // The constructor calls Release on it right after init, so this pointer must not be released
    // or deleted again.
    cdstreambuf* mCdBuffer;
};

class ocdstream : public Iostream::ostream {
public:
    ocdstream();
    ~ocdstream() override;
    ocdstream(const ocdstream&) = delete;
    ocdstream& operator=(const ocdstream&) = delete;

    bool open(std::shared_ptr<I_CdDrive> drive, std::shared_ptr<IsoItem> item);
    void close();
    bool isOpen() const { return mCdBuffer->isOpen(); }
    // Set once a write has reported NoSpace, and cleared by the next successful open.
    bool mediumFull() const { return mCdBuffer->full(); }

private:
    cdstreambuf* mCdBuffer;
};

}
