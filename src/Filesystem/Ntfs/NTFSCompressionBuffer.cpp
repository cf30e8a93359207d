#include "Filesystem/Ntfs/NTFSCompressionBuffer.h"

#include <algorithm>
#include <cstddef>

namespace Tovra::Filesystem {

NTFSCompressionBuffer::NTFSCompressionBuffer(std::uint32_t unitSize, std::uint32_t alignment)
    : unitSize_(unitSize), data_(unitSize), rawAllocation_(std::size_t{unitSize} + std::max(alignment, 1u)),
      codec_(std::make_shared<Utilities::NTFSCompressor>())
{
    const std::uintptr_t step = std::max(alignment, 1u);
    const auto base = reinterpret_cast<std::uintptr_t>(rawAllocation_.data());
    raw_ = rawAllocation_.data() + (step - base % step) % step;
}

NTFSCompressionBuffer::~NTFSCompressionBuffer() = default;

void NTFSCompressionBuffer::compress(std::uint32_t length, std::uint32_t& compressedSize, bool& allZero)
{
    codec_->compressBuffer(data_.data(), std::min(length, unitSize_), raw_, unitSize_, compressedSize, allZero);
}

bool NTFSCompressionBuffer::decompress(std::uint32_t storedLength, std::uint32_t& produced)
{
    return codec_->decompressBuffer(data_.data(), unitSize_, raw_, std::min(storedLength, unitSize_), produced);
}

} // namespace Tovra::Filesystem
