#include "Filesystem/Fat/Fat32FreeSpaceMetaData.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Fat/XFatError.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "Fat32FreeSpaceMetaData";
constexpr std::uint32_t kUnknown = 0xFFFFFFFF;

} // namespace

Fat32FreeSpaceMetaData::Fat32FreeSpaceMetaData(FatBlockServer& blockServer, const FatEntryClassifier& classifier,
                                               std::uint32_t fsInfoSector)
    : blockServer_(blockServer), classifier_(classifier), sector_(fsInfoSector)
{
    Core::TraceScope scope(kClass, "ctor");
    buffer_.assign(blockServer_.getBytesPerSector(), 0);
    if (buffer_.size() < 512)
        return;
    try {
        blockServer_.read(sector_, 1, buffer_.data(), false);
    } catch (const XFatError&) {
        return;
    }
    trusted_ = Core::loadLittleEndian32(&buffer_[0]) == 0x41615252 &&
               Core::loadLittleEndian32(&buffer_[484]) == 0x61417272 &&
               Core::loadLittleEndian32(&buffer_[508]) == 0xAA550000;
}

void Fat32FreeSpaceMetaData::getInfo(bool& hasFreeCount, std::uint32_t& freeCount, std::uint32_t& nextFree) const
{
    hasFreeCount = false;
    if (!trusted_)
        return;
    const std::uint32_t count = Core::loadLittleEndian32(&buffer_[488]);
    if (count != kUnknown && count < classifier_.getDataClusterCount()) {
        hasFreeCount = true;
        freeCount = count;
    }
    const std::uint32_t hint = Core::loadLittleEndian32(&buffer_[492]);
    if (hint != kUnknown && classifier_.isLink(hint))
        nextFree = hint;
}

void Fat32FreeSpaceMetaData::putInfo(bool hasFreeCount, std::uint32_t freeCount, std::uint32_t nextFree)
{
    Core::TraceScope scope(kClass, "putInfo");
    if (!trusted_)
        return;
    Core::storeLittleEndian32(&buffer_[492], nextFree);
    Core::storeLittleEndian32(&buffer_[488], hasFreeCount ? freeCount : kUnknown);
    blockServer_.write(sector_, 1, buffer_.data(), false, false);
}

} // namespace Tovra::Filesystem
