#include "Filesystem/Ntfs/NTFSUpdateSequenceArray.h"

#include "Core/ByteOrder.h"

#include <cstring>

namespace Tovra::Filesystem {

using Core::loadLittleEndian16;
using Core::storeLittleEndian16;

NTFSUpdateSequenceArray::NTFSUpdateSequenceArray(std::uint8_t* block)
{
    resetHeader(block);
}

NTFSUpdateSequenceArray::NTFSUpdateSequenceArray(std::uint8_t* block, const char* signature,
                                                 std::uint16_t arrayOffset, std::uint32_t blockLength,
                                                 std::uint16_t initialValue)
    : block_(block)
{
    const auto count = static_cast<std::uint16_t>(static_cast<std::uint16_t>(blockLength) / kStride + 1);
    std::memcpy(block_, signature, 4);
    storeLittleEndian16(block_ + 4, arrayOffset);
    storeLittleEndian16(block_ + 6, count);
    array_ = block_ + arrayOffset;
    for (std::uint16_t i = 0; i < count; ++i)
        storeLittleEndian16(array_ + 2 * i, initialValue);
}

NTFSUpdateSequenceArray::~NTFSUpdateSequenceArray() = default;

void NTFSUpdateSequenceArray::resetHeader(std::uint8_t* block)
{
    block_ = block;
    array_ = block_ + loadLittleEndian16(block_ + 4);
}

std::string NTFSUpdateSequenceArray::getSignature() const
{
    return std::string(reinterpret_cast<const char*>(block_), 4);
}

std::uint16_t NTFSUpdateSequenceArray::getArrayOffset() const
{
    return loadLittleEndian16(block_ + 4);
}

std::uint16_t NTFSUpdateSequenceArray::getArrayCount() const
{
    return loadLittleEndian16(block_ + 6);
}

std::uint16_t NTFSUpdateSequenceArray::getArraySize() const
{
    return static_cast<std::uint16_t>(getArrayCount() * 2);
}

bool NTFSUpdateSequenceArray::isUninitialised() const
{
    return block_[0] == 0 && block_[1] == 0 && block_[2] == 0 && block_[3] == 0;
}

bool NTFSUpdateSequenceArray::isWithin(std::uint32_t length) const
{
    const std::uint64_t offset = getArrayOffset();
    const std::uint64_t count = getArrayCount();
    if (count == 0 || offset < 8 || offset + 2 * count > length)
        return false;
    return (count - 1) * kStride <= length;
}

void NTFSUpdateSequenceArray::pack()
{
    std::uint16_t number = static_cast<std::uint16_t>(loadLittleEndian16(array_) + 1);
    if (number == 0)
        number = 1;
    storeLittleEndian16(array_, number);
    const std::uint16_t count = getArrayCount();
    for (std::uint32_t i = 1; i < count; ++i) {
        std::uint8_t* word = block_ + i * kStride - 2;
        std::memcpy(array_ + 2 * i, word, 2);
        storeLittleEndian16(word, number);
    }
}

bool NTFSUpdateSequenceArray::unpack()
{
    const std::uint16_t count = getArrayCount();
    for (std::uint32_t i = 1; i < count; ++i) {
        std::uint8_t* word = block_ + i * kStride - 2;
        if (std::memcmp(word, array_, 2) != 0)
            return false;
        std::memcpy(word, array_ + 2 * i, 2);
    }
    return true;
}

} // namespace Tovra::Filesystem
