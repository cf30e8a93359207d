#include "Filesystem/Ntfs/NTFSIndexAllocationBlock.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSIndexRootBlock.h"
#include "Filesystem/Ntfs/NTFSUpdateSequenceArray.h"

#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSIndexAllocationBlock";
constexpr const char* kSource = "src/Filesystem/NTFSIndexAllocationBlock";

using namespace NTFSIndexAllocationLayout;

std::uint32_t sectorSizeOf(const NTFSIndex* index)
{
    const NTFSFilesystem* volume = index ? index->getFilesystem() : nullptr;
    return volume && volume->getBytesPerSector() != 0 ? volume->getBytesPerSector() : 512;
}

} // namespace

NTFSIndexAllocationBlock::NTFSIndexAllocationBlock(const NTFSStreamHandle& stream, const NTFSIndexHandle& index,
                                                   const NTFSIndexBlockCacheKey& key)
    : NTFSIndexBlock(stream, index, key)
{
    Core::TraceScope trace(kClassName, "Constructor 1");
}

NTFSIndexAllocationBlock::NTFSIndexAllocationBlock(const NTFSIndexBlockHandle& source, std::int64_t vcn)
    : NTFSIndexBlock(source, vcn)
{
    Core::TraceScope trace(kClassName, "Constructor clone");
    allocateImage();
    std::memcpy(getBlockStart(), source->getBlockStart(), source->getBufferLength());
    indxHeader_ = getBlockStart();
    setNodeHeader(getBlockStart() + kNodeHeader);
    Core::storeLittleEndian64(indxHeader_ + kVcn, static_cast<std::uint64_t>(vcn));
}

NTFSIndexAllocationBlock::NTFSIndexAllocationBlock(NTFSIndexRootBlock& root, const NTFSIndexBlockHandle& rootHandle,
                                                   std::int64_t vcn)
    : NTFSIndexBlock(rootHandle, vcn)
{
    Core::TraceScope trace(kClassName, "Constructor clone from root");
    setStream(getIndexPointer()->getAllocationStream());
    allocateImage();
    buildFrom(root.getNodeHeader());
    Core::storeLittleEndian64(indxHeader_ + kVcn, static_cast<std::uint64_t>(vcn));
    // The node flags stay the root's: a root with sub-nodes gives an inner block.
    markDirty();
}

NTFSIndexAllocationBlock::~NTFSIndexAllocationBlock() = default;

std::uint32_t NTFSIndexAllocationBlock::entriesOffsetFor(std::uint32_t blockLength)
{
    const std::uint32_t elements = blockLength / NTFSUpdateSequenceArray::kStride + 1;
    return (kUpdateSequenceOffset + 2 * elements - kNodeHeader + 7) & ~7u;
}

std::uint64_t NTFSIndexAllocationBlock::getPosition() const
{
    return static_cast<std::uint64_t>(getVcn()) * getBytesPerVcn();
}

void NTFSIndexAllocationBlock::allocateImage()
{
    if (!hasImage())
        allocateStorage(getBufferLength(), sectorSizeOf(getIndexPointer()));
    indxHeader_ = getBlockStart();
}

void NTFSIndexAllocationBlock::buildFrom(const std::uint8_t* nodeHeader)
{
    const std::uint32_t length = getBufferLength();
    std::memset(getBlockStart(), 0, length);
    NTFSUpdateSequenceArray(getBlockStart(), "INDX", kUpdateSequenceOffset, length, 1);
    setNodeHeader(getBlockStart() + kNodeHeader);
    std::memcpy(getNodeHeader(), nodeHeader, NTFSIndexNodeHeader::kLength);
    const std::uint32_t sourceEntries = Core::loadLittleEndian32(nodeHeader + NTFSIndexNodeHeader::kEntriesOffset);
    const std::uint32_t sourceUsed = Core::loadLittleEndian32(nodeHeader + NTFSIndexNodeHeader::kUsedSize);
    const std::uint32_t entries = entriesOffsetFor(length);
    const std::uint32_t allocated = length - static_cast<std::uint32_t>(kNodeHeader);
    if (sourceUsed < sourceEntries || entries + (sourceUsed - sourceEntries) > allocated)
        throwNTFSUnexpectedError(kSource, __LINE__);
    std::memcpy(getNodeHeader() + entries, nodeHeader + sourceEntries, sourceUsed - sourceEntries);
    setEntriesOffset(entries);
    setAllocatedSize(allocated);
    setUsedSize(entries + (sourceUsed - sourceEntries));
}

void NTFSIndexAllocationBlock::checkEntriesUnique(int line) const
{
    for (const auto& entry : getEntries())
        if (entry.use_count() != 1)
            Core::assertionFailed(kSource, line, "entryTable[ i ].unique()");
}

bool NTFSIndexAllocationBlock::detect(NTFSIndexBlockHandle self)
{
    Core::TraceScope trace(kClassName, "detect");
    const auto& attribute = getStream().getAttribute();
    const std::uint32_t length = getBufferLength();
    if (!attribute || length < NTFSUpdateSequenceArray::kStride)
        return false;
    allocateImage();
    if (attribute->readAt(getPosition(), getBlockStart(), length, true) != length)
        return false;
    setNodeHeader(getBlockStart() + kNodeHeader);
    NTFSUpdateSequenceArray sequence(getBlockStart());
    if (!sequence.isWithin(length) || !sequence.unpack())
        return false;
    // The node and its entries lie within the block.
    const std::uint32_t room = length - static_cast<std::uint32_t>(kNodeHeader);
    if (getAllocatedSize() > room || getUsedSize() > getAllocatedSize() || getEntriesOffset() < 16 ||
        getEntriesOffset() >= getUsedSize())
        throwNTFSBadDataError(kSource, __LINE__);
    // The update sequence lies between the node's header and its entries:
    // a write renumbers it.
    const std::uint32_t arrayStart = sequence.getArrayOffset();
    if (arrayStart < kNodeHeader + 16 || arrayStart + 2u * sequence.getArrayCount() > kNodeHeader + getEntriesOffset())
        throwNTFSBadDataError(kSource, __LINE__);
    loadEntries(self);
    return true;
}

void NTFSIndexAllocationBlock::initialise(NTFSIndexBlockHandle)
{
    Core::TraceScope trace(kClassName, "initialise");
    allocateImage();
    const std::uint32_t length = getBufferLength();
    std::memset(getBlockStart(), 0, length);
    NTFSUpdateSequenceArray(getBlockStart(), "INDX", kUpdateSequenceOffset, length, 1);
    setNodeHeader(getBlockStart() + kNodeHeader);
    const std::uint32_t entries = entriesOffsetFor(length);
    setEntriesOffset(entries);
    setUsedSize(entries);
    setAllocatedSize(length - static_cast<std::uint32_t>(kNodeHeader));
    Core::storeLittleEndian64(indxHeader_ + kVcn, static_cast<std::uint64_t>(getVcn()));
    checkEntriesUnique(188);
    entryTable().clear();
    clearErased();
    markDirty();
}

void NTFSIndexAllocationBlock::clone(const NTFSIndexBlockHandle& source)
{
    Core::TraceScope trace(kClassName, "clone");
    allocateImage();
    checkEntriesUnique(241);
    entryTable().clear();
    clearErased();
    // The image as the source holds it, with this block's VCN and log number.
    const std::uint64_t lsn = Core::loadLittleEndian64(indxHeader_ + 8);
    std::memcpy(getBlockStart(), source->getBlockStart(), getBufferLength());
    Core::storeLittleEndian64(indxHeader_ + 8, lsn);
    Core::storeLittleEndian64(indxHeader_ + kVcn, static_cast<std::uint64_t>(getVcn()));
    setNodeHeader(getBlockStart() + kNodeHeader);
    // The node flags stay the source's: an inner block's half is an inner block.
    markDirty();
}

void NTFSIndexAllocationBlock::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    if (!isDirty())
        return;
    // A freed block's bytes may lie past the shrunk allocation stream.
    if (!hasImage() || isErased()) {
        clearDirty();
        return;
    }
    const auto& attribute = getStream().getAttribute();
    const std::uint32_t length = getBufferLength();
    if (!attribute)
        throwNTFSUnexpectedError(kSource, __LINE__);
    NTFSUpdateSequenceArray sequence(getBlockStart());
    sequence.pack();
    std::uint64_t written = 0;
    try {
        written = attribute->writeAt(getPosition(), getBlockStart(), length, true);
    } catch (...) {
        sequence.unpack();
        throw;
    }
    sequence.unpack();
    if (written != length)
        throwNTFSUnexpectedError(kSource, __LINE__);
    clearDirty();
}

} // namespace Tovra::Filesystem
