#include "Filesystem/Fat/FatProprietaryStream.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatAdapterCall.h"
#include "Filesystem/Fat/FatFileStream.h"
#include "Filesystem/Fat/FatStickyError.h"
#include "Filesystem/Status/ClassLog.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatProprietaryStream";

} // namespace

FatProprietaryStream::FatProprietaryStream(CountedPtr<FatFileStreamProxy> stream,
                                           std::shared_ptr<FilesystemSharedAccessRecord> share, std::int32_t access,
                                           FatStickyError* stickyError)
    : stream_(std::move(stream)), share_(std::move(share)), access_(access), stickyError_(stickyError)
{
    Core::TraceScope scope(kClass, "ctor");
}

FatProprietaryStream::~FatProprietaryStream()
{
    Core::TraceScope scope(kClass, "dtor");
    FilesystemStatus status;
    flush(status);
    if (!status.ok()) {
        writeClassLog(kClass, 1, "A file's data could not be written when its stream was let go\n");
        if (stickyError_ != nullptr)
            stickyError_->record(status);
    }
    share_.reset();
}

FatFileStream& FatProprietaryStream::file() const
{
    return *stream_->get();
}

void FatProprietaryStream::flush(FilesystemStatus& status)
{
    if (!stream_ || stream_->isClosed())
        return;
    try {
        file().flush();
    } catch (const XFatError& error) {
        status = error.getStatus();
    } catch (const Core::GeneralException&) {
        status.set(FilesystemStatus::fsDeviceError);
    }
}

bool FatProprietaryStream::mayRead(FilesystemStatus& status) const
{
    const bool allowed = (access_ & ~0x2) == 0;
    status.set(allowed ? FilesystemStatus::fsOk : FilesystemStatus::fsStreamNotReadable);
    return allowed;
}

bool FatProprietaryStream::mayWrite(FilesystemStatus& status) const
{
    const bool allowed = access_ == 1 || access_ == 2;
    status.set(allowed ? FilesystemStatus::fsOk : FilesystemStatus::fsStreamNotWriteable);
    return allowed;
}

std::int64_t FatProprietaryStream::getLength(FilesystemStatus& status)
{
    status.set(FilesystemStatus::fsOk);
    return fatAdapterCall(status, std::int64_t{0}, [&] { return file().getLength(); });
}

void FatProprietaryStream::setLength(FilesystemStatus& status, std::int64_t length)
{
    if (mayWrite(status))
        fatAdapterCall(status, [&] { file().setLength(length); });
}

std::int64_t FatProprietaryStream::readAt(FilesystemStatus& status, std::int64_t position, void* buffer,
                                          std::int64_t count)
{
    if (!mayRead(status))
        return 0;
    return fatAdapterCall(status, std::int64_t{0}, [&] { return file().readAt(position, buffer, count, true); });
}

std::int64_t FatProprietaryStream::writeAt(FilesystemStatus& status, std::int64_t position, const void* buffer,
                                           std::int64_t count)
{
    if (!mayWrite(status))
        return 0;
    return fatAdapterCall(status, std::int64_t{0}, [&] { return file().writeAt(position, buffer, count, true); });
}

} // namespace Tovra::Filesystem
