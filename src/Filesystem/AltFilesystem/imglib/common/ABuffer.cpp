#include "Filesystem/AltFilesystem/imglib/common/ABuffer.h"

#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/AStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/common/abuffer";
constexpr std::uint32_t kAllocateLine = 139;
constexpr std::uint32_t kResizeLine = 185;
}

ABuffer::ABuffer(std::uint32_t size, bool owner) : mOwner(owner ? 1 : 0)
{
    mData = allocate(size);
    mSize = size;
}

ABuffer::ABuffer(const void* bytes, std::uint32_t size, bool owner, bool copy) : mSize(size), mOwner(owner ? 1 : 0)
{
    if (copy) {
        mData = allocate(size);
        if (size != 0) {
            std::memcpy(mData, bytes, size);
        }
    } else {
        mData = static_cast<std::uint8_t*>(const_cast<void*>(bytes));
    }
}

ABuffer::ABuffer(AReadStream& stream, std::uint32_t* count)
{
    readFrom(stream, count);
}

ABuffer::~ABuffer()
{
    if (mOwner != 0 && mData != nullptr) {
        std::free(mData);
    }
}

std::uint8_t* ABuffer::allocate(std::uint32_t n)
{
    const std::size_t total = static_cast<std::size_t>(n) + mReserve;
    // One byte at least, so an empty buffer still has an address.
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(total == 0 ? 1 : total));
    if (bytes == nullptr) {
        throw AError(kErrorMemory, kSource, kAllocateLine);
    }
    return bytes;
}

void ABuffer::resize(std::uint32_t size, std::uint32_t reserve)
{
    const std::size_t total = static_cast<std::size_t>(size) + reserve;
    std::uint8_t* bytes = nullptr;
    if (mOwner != 0) {
        bytes = static_cast<std::uint8_t*>(std::realloc(mData, total == 0 ? 1 : total));
        if (bytes == nullptr) {
            // The old bytes and lengths stay as they were.
            throw AError(kErrorMemory, kSource, kResizeLine);
        }
    } else {
        bytes = static_cast<std::uint8_t*>(std::malloc(total == 0 ? 1 : total));
        if (bytes == nullptr) {
            throw AError(kErrorMemory, kSource, kResizeLine);
        }
        const std::size_t keep = std::min<std::size_t>(total, static_cast<std::size_t>(mSize) + mReserve);
        if (mData != nullptr && keep != 0) {
            std::memcpy(bytes, mData, keep);
        }
        mOwner = 1;
    }
    mData = bytes;
    mSize = size;
    mReserve = reserve;
}

void ABuffer::setSize(std::uint32_t size)
{
    if (mOwner != 0) {
        resize(size, mReserve);
    }
}

void ABuffer::setReserve(std::uint32_t reserve)
{
    if (mOwner != 0) {
        resize(mSize, reserve);
    }
}

std::uint32_t ABuffer::readFrom(AReadStream& stream, std::uint32_t* count)
{
    std::uint32_t size = 0;
    readExactly(stream, &size, 4);
    // A damaged size word must not claim memory the stream cannot fill:
    // the bytes are taken in pieces and the allocation grows with them.
    constexpr std::uint32_t kPiece = 1u << 20;
    std::uint32_t have = 0;
    std::uint8_t* bytes = allocate(std::min(size, kPiece));
    while (have < size) {
        const std::uint32_t piece = std::min(size - have, kPiece);
        if (have != 0) {
            const std::size_t total = static_cast<std::size_t>(have) + piece + mReserve;
            auto* grown = static_cast<std::uint8_t*>(std::realloc(bytes, total));
            if (grown == nullptr) {
                std::free(bytes);
                throw AError(kErrorMemory, kSource, kAllocateLine);
            }
            bytes = grown;
        }
        if (stream.read(bytes + have, piece) != piece) {
            std::free(bytes);
            throw AError(kErrorDeserialize, kSource, __LINE__);
        }
        have += piece;
    }
    if (mOwner != 0 && mData != nullptr) {
        std::free(mData);
    }
    mData = bytes;
    mSize = size;
    mOwner = 1;
    if (count != nullptr) {
        *count = 4 + size;
    }
    return size;
}

std::uint32_t ABuffer::writeTo(AWriteStream& stream) const
{
    const std::uint32_t size = mSize;
    std::uint32_t written = stream.write(&size, 4);
    if (size != 0) {
        written += stream.write(mData, size);
    }
    return written;
}
