#include "Filesystem/Fat/FatProprietaryDirectoryStream.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatAdapterCall.h"
#include "Filesystem/Fat/FatDirectoryEntryStream.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatProprietaryDirectoryStream";

} // namespace

FatProprietaryDirectoryStream::FatProprietaryDirectoryStream(CountedPtr<FatDirectoryEntryStreamProxy> records,
                                                             CountedPtr<FatDirectoryEntryProxy> entry)
    : records_(std::move(records)), entry_(std::move(entry))
{
    Core::TraceScope scope(kClass, "ctor");
}

FatProprietaryDirectoryStream::~FatProprietaryDirectoryStream()
{
    Core::TraceScope scope(kClass, "dtor");
}

std::int64_t FatProprietaryDirectoryStream::getLength(FilesystemStatus& status)
{
    status.set(FilesystemStatus::fsOk);
    return fatAdapterCall(status, std::int64_t{0},
                          [&] { return static_cast<std::int64_t>(records_->get()->getEntryCount() * 32); });
}

void FatProprietaryDirectoryStream::setLength(FilesystemStatus& status, std::int64_t)
{
    status.set(FilesystemStatus::fsStreamNotWriteable);
}

std::int64_t FatProprietaryDirectoryStream::readAt(FilesystemStatus& status, std::int64_t position, void* buffer,
                                                   std::int64_t count)
{
    if (position < 0 || count <= 0 || position > 0xFFFFFFFF)
        return 0;
    const auto length = static_cast<std::uint32_t>(std::min<std::int64_t>(count, 0xFFFFFFFF));
    return fatAdapterCall(status, std::int64_t{0}, [&] {
        return static_cast<std::int64_t>(records_->get()->readAt(static_cast<std::uint64_t>(position), buffer, length));
    });
}

std::int64_t FatProprietaryDirectoryStream::writeAt(FilesystemStatus& status, std::int64_t, const void*, std::int64_t)
{
    status.set(FilesystemStatus::fsStreamNotWriteable);
    return 0;
}

} // namespace Tovra::Filesystem
