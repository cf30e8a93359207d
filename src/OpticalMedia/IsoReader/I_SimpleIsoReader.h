// Reads back the image span files of a disc, one at a time.
#pragma once

#include "OpticalMedia/CdLibrary/CdResult.h"

#include <cstdint>

namespace Tovra {

class I_SimpleIsoReader {
public:
    // 0 span files found, 1 none, 3 none with the disc's metadata unreadable,
    // 4 open already.
    virtual CdResult open() = 0;
    virtual void close() = 0;
    virtual void getSpanRange(int* first, int* last) = 0;
    // The file is open; skipped tells whether its 512-byte span header was.
    virtual bool openFile(int span, bool* skipped) = 0;
    virtual void closeFile() = 0;
    virtual std::int64_t read(std::int64_t length, void* buffer) = 0;
    virtual bool seek(std::int64_t position) = 0;
    // Bytes of the open file, -1 with none.
    virtual std::int64_t fileSize() = 0;
    // The open file was read up to its length (true with none open).
    virtual bool atEnd() = 0;

protected:
    ~I_SimpleIsoReader() = default;
};

}
