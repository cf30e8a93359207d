#include "OpticalMedia/Media/IsoFileMedia.h"

#include "OpticalMedia/IsoBuilder/ElTorito.h"

#include <cstring>
#include <vector>

namespace Tovra {

namespace {
constexpr std::size_t kChunk = 32768;
}

IsoFileMedia::IsoFileMedia(std::string path) : mPath(std::move(path)) {}

IsoFileMedia::~IsoFileMedia()
{
    if (mStream)
        mStream->close();
    if (mReadStream)
        mReadStream->close();
}

Iostream::fstream* IsoFileMedia::openForWriting()
{
    if (mStream)
        return mStream.get();
    if (mReadStream)
        return nullptr;
    auto stream =
        std::make_unique<Iostream::fstream>(mPath.c_str(), Iostream::kOut | Iostream::kTruncate | Iostream::kBinary, 3);
    if (!stream->isOpen())
        return nullptr;
    mStream = std::move(stream);
    return mStream.get();
}

Iostream::istream* IsoFileMedia::openForReading()
{
    if (mStream)
        return mStream.get();
    if (mReadStream)
        return mReadStream.get();
    auto stream =
        std::make_unique<Iostream::ifstream>(mPath.c_str(), Iostream::kIn | Iostream::kBinary | Iostream::kNoCreate, 3);
    if (!stream->isOpen())
        return nullptr;
    mReadStream = std::move(stream);
    return mReadStream.get();
}

bool IsoFileMedia::writeAt(std::uint32_t sector, std::uint32_t count, const void* buffer)
{
    Iostream::fstream* stream = openForWriting();
    if (stream == nullptr)
        return false;
    stream->clear();
    stream->seekp(std::int64_t{sector} * kIsoSector);
    if (stream->fail())
        return false;
    stream->write(static_cast<const char*>(buffer), std::int64_t{count} * kIsoSector);
    return !stream->bad();
}

CdResult IsoFileMedia::startWrite()
{
    mNextSector = 0;
    return Ok;
}

CdResult IsoFileMedia::endWrite(IsoImageTree& tree, CdProgressFn)
{
    if (!buildIsoMetadata(layout(), tree))
        return Failed;
    if (!writeAt(0, getMetadataSectors(layout()), getMetadataBuffer(layout())))
        return Failed;
    // The data must be on the file before the write counts as done.
    if (mStream) {
        mStream->flush();
        if (mStream->fail())
            return Failed;
    }
    return Ok;
}

CdResult IsoFileMedia::blankProgress(double* percent)
{
    if (percent != nullptr)
        *percent = 100.0;
    return Ok;
}

CdResult IsoFileMedia::readSectors(std::uint32_t sector, std::uint16_t count, void* buffer)
{
    Iostream::istream* stream = openForReading();
    if (stream == nullptr)
        return NoMedium;
    stream->clear();
    stream->seekg(std::int64_t{sector} * kIsoSector);
    if (stream->fail())
        return ReadFailed;
    const std::int64_t length = std::int64_t{count} * kIsoSector;
    stream->read(static_cast<char*>(buffer), length);
    return stream->gcount() == length ? Ok : ReadFailed;
}

CdResult IsoFileMedia::writeSectors(std::uint32_t sector, std::uint16_t count, const void* buffer, std::uint32_t* next)
{
    if (sector == 0) {
        if (mNextSector == 0)
            mNextSector = getMetadataSectors(layout());
        if (next != nullptr)
            *next = mNextSector;
        return Failed;
    }
    if (next != nullptr)
        *next = 0;
    if (!writeAt(sector, count, buffer))
        return Failed;
    if (sector == mNextSector)
        mNextSector += count;
    return Ok;
}

CdResult IsoFileMedia::writeTree(IsoImageTree& tree, std::uint64_t totalBytes, CdProgressFn progress)
{
    if (mNextSector == 0)
        mNextSector = getMetadataSectors(layout());
    return writePlainFiles(tree,
                           [&](const std::shared_ptr<IsoSimpleFile>& file, const std::string& name,
                               std::uint64_t* done) { return writeFile(file, name, done, totalBytes, progress); });
}

CdResult IsoFileMedia::writeFile(const std::shared_ptr<IsoSimpleFile>& item, const std::string& name,
                                 std::uint64_t* done, std::uint64_t total, CdProgressFn progress)
{
    if (item->getSize() == 0)
        return Ok;
    if (item->getExtentStart(0) != mNextSector)
        return Failed;
    BootInfoTable whole;
    const bool boot = item->bootFlags != 0 && isIsolinuxName(name) && bootInfoOf(item, whole);
    std::unique_ptr<Iostream::istream> content = openItemContent(item);
    if (!content)
        return Failed;
    std::vector<char> chunk(kChunk);
    bool first = true;
    for (;;) {
        content->read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        const auto got = static_cast<std::size_t>(content->gcount());
        if (got == 0)
            break;
        // The table describes the whole file; only its first chunk holds it.
        if (boot && first)
            patchBootInfoTable(layout(), name, mNextSector, reinterpret_cast<std::uint8_t*>(chunk.data()), got, &whole);
        first = false;
        const auto sectors = static_cast<std::uint32_t>((got + kIsoSector - 1) / kIsoSector);
        std::memset(chunk.data() + got, 0, sectors * kIsoSector - got);
        if (!writeAt(mNextSector, sectors, chunk.data()))
            return Error;
        mNextSector += sectors;
        if (progress != nullptr && !name.empty() && done != nullptr) {
            *done += got;
            progress(1, name.c_str(), *done, total > *done ? total - *done : 0);
        }
        if (content->eof())
            break;
    }
    return Ok;
}

}
