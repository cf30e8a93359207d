// A disc as the ISO reader reads it through a drive: the input is the disc
// from sector 0. The descriptors and hierarchies are read, the span files
// indexed, and each span file opened, read through, sought and sized.
#include "OpticalMedia/IsoReader/SimpleIsoReader.h"
#include "OpticalMedia/IsoTree/I_CdDrive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// A drive whose disc is the input; sectors past its end do not read.
class InputDrive : public Tovra::I_CdDrive {
public:
    InputDrive(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    bool isIsoFile() override { return true; }
    bool isPresent(bool) override { return true; }
    bool isWriter() override { return false; }
    Tovra::Mmc::MediaStatus* getMediaInfo() override { return nullptr; }
    Tovra::CdResult setBootImage(const char*) override { return Tovra::NotSupported; }
    Tovra::CdResult setFileImage(const char*) override { return Tovra::NotSupported; }
    Tovra::CdResult getReadyState() override { return Tovra::Ok; }
    Tovra::CdResult startWrite(bool, Tovra::CdProgressFn, std::shared_ptr<I_CdDrive>) override
    {
        return Tovra::NotSupported;
    }
    Tovra::CdResult writeIso(Tovra::IsoImageTree&, Tovra::CdProgressFn) override { return Tovra::NotSupported; }
    Tovra::CdResult checkCapacity(Tovra::IsoImageTree&, Tovra::CdProgressFn) override { return Tovra::NotSupported; }
    int writeData(const void*, int) override { return -1; }
    Tovra::CdResult endWrite(const char*) override { return Tovra::NotSupported; }
    Tovra::CdResult erase(bool) override { return Tovra::NotSupported; }
    Tovra::CdResult eraseProgress(double*) override { return Tovra::NotSupported; }
    Tovra::CdResult eject() override { return Tovra::Ok; }
    const char* vendorId() override { return "Fuzz"; }
    const char* productId() override { return "Input"; }
    Tovra::CdResult readSectors(std::uint32_t address, std::uint16_t count, void* buffer) override
    {
        const std::uint64_t at = std::uint64_t{address} * Tovra::kIsoSector;
        const std::uint64_t bytes = std::uint64_t{count} * Tovra::kIsoSector;
        std::memset(buffer, 0, bytes);
        if (at + bytes > mSize)
            return Tovra::ReadFailed;
        std::memcpy(buffer, mData + at, bytes);
        return Tovra::Ok;
    }
    Tovra::CdResult writeSectors(std::uint32_t, std::uint16_t, const void*, std::uint32_t* next) override
    {
        if (next != nullptr)
            *next = 0;
        return Tovra::Failed;
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
};

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto reader = std::make_shared<Tovra::SimpleIsoReader>();
    reader->attach(std::make_shared<InputDrive>(data, size));
    if (reader->open() != Tovra::Ok)
        return 0;
    int first = 0;
    int last = 0;
    reader->getSpanRange(&first, &last);
    char chunk[4096];
    // A few spans of a range a name can make huge.
    for (int span = first; span <= last && span - first < 8; ++span) {
        if (!reader->openFile(span, nullptr))
            continue;
        reader->fileSize();
        std::size_t total = 0;
        for (std::int64_t n; total < (1u << 20) && (n = reader->read(sizeof chunk, chunk)) > 0;)
            total += static_cast<std::size_t>(n);
        reader->seek(1000);
        reader->read(sizeof chunk, chunk);
        reader->closeFile();
    }
    reader->close();
    return 0;
}
