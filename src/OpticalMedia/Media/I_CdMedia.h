// A medium the CD library writes and reads: a disc in a drive, or an ISO
// image file. The base holds the ISO layout and the default answers.
#pragma once

#include "OpticalMedia/CdLibrary/CdResult.h"
#include "OpticalMedia/IsoBuilder/IsoLayout.h"
#include "OpticalMedia/IsoTree/IsoItem.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

class I_CdMedia {
public:
    I_CdMedia() = default;
    virtual ~I_CdMedia() = default;
    I_CdMedia(const I_CdMedia&) = delete;
    I_CdMedia& operator=(const I_CdMedia&) = delete;

    virtual CdResult startWrite() = 0;
    virtual int reservedQuery() = 0;
    virtual CdResult endWrite(IsoImageTree& tree, CdProgressFn progress) = 0;
    virtual CdResult reservedOperation() { return Failed; }
    virtual CdResult writeTree(IsoImageTree& tree, std::uint64_t totalBytes, CdProgressFn progress) = 0;
    virtual CdResult blank(bool wholeDisc) = 0;
    virtual CdResult blankProgress(double* percent) = 0;
    virtual CdResult format(std::uint32_t) { return Failed; }
    virtual CdResult formatProgress(double*) { return Failed; }
    virtual std::uint32_t capacity() = 0;
    virtual CdResult eject() { return Ok; }
    virtual CdResult readSectors(std::uint32_t, std::uint16_t, void*) { return ReadFailed; }
    // Address 0 asks where a run starts (Failed with the address stored);
    // then runs at consecutive addresses.
    virtual CdResult writeSectors(std::uint32_t, std::uint16_t, const void*, std::uint32_t*) { return Failed; }
    virtual CdResult growToFit(std::uint32_t, std::uint32_t, CdProgressFn) { return NoSpace; }

    IsoLayout& layout() { return mLayout; }

protected:
    // Each plain file of the tree in key order, with the bytes written so
    // far; the first result that is not Ok.
    template <class WriteFile>
    static CdResult writePlainFiles(IsoImageTree& tree, WriteFile writeFile)
    {
        std::uint64_t done = 0;
        for (auto& [name, item] : tree.files) {
            auto file = std::dynamic_pointer_cast<IsoSimpleFile>(item);
            if (!file)
                continue;
            const CdResult result = writeFile(file, name, &done);
            if (result != Ok)
                return result;
        }
        return Ok;
    }

private:
    IsoLayout mLayout;
};

}
