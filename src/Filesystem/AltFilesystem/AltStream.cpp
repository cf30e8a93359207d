#include "Filesystem/AltFilesystem/AltStream.h"

#include "Core/Trace.h"
#include "Filesystem/AltFilesystem/AltFilesystem.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/fs/FileSystem.h"

#include <algorithm>
#include <limits>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "AltStream";
// One engine request at a time.
constexpr std::int64_t kPiece = 1 << 30;
}

AltStream::AltStream(FileSystem* engine, const std::string& path) : mEngine(engine)
{
    Core::TraceScope scope(kClassName, "ctor");
    try {
        mHandle = mEngine->openFile(path);
    } catch (const AError&) {
        mHandle = -1;
    }
}

AltStream::~AltStream()
{
    Core::TraceScope scope(kClassName, "dtor");
    if (mHandle != -1) {
        try {
            mEngine->closeFile(mHandle);
        } catch (const AError&) {
            // The file's write-back failed; the volume's close reports it.
        }
    }
}

std::int64_t AltStream::getLength(FilesystemStatus& status)
{
    Core::TraceScope scope(kClassName, "getLength");
    status.set(FilesystemStatus::fsOk);
    if (mHandle == -1) {
        status.set(FilesystemStatus::fsNotReadable);
        return 0;
    }
    try {
        EntryRecord record;
        mEngine->statFile(mHandle, record);
        return static_cast<std::int64_t>(record.size);
    } catch (const AError&) {
        status.set(FilesystemStatus::fsNotReadable);
        return 0;
    }
}

void AltStream::setLength(FilesystemStatus& status, std::int64_t length)
{
    Core::TraceScope scope(kClassName, "setLength");
    status.set(FilesystemStatus::fsOk);
    if (mHandle == -1 || length < 0) {
        status.set(FilesystemStatus::fsNotWriteable);
        return;
    }
    try {
        mEngine->setFileSize(mHandle, static_cast<std::uint64_t>(length));
    } catch (const AError& error) {
        setStatusFromError(status, error);
        if (status.code() != FilesystemStatus::fsVolumeFull) {
            status.setWithDetail(FilesystemStatus::fsNotWriteable, status.getDetail());
        }
    }
}

std::int64_t AltStream::readAt(FilesystemStatus& status, std::int64_t position, void* buffer, std::int64_t count)
{
    Core::TraceScope scope(kClassName, "readAt");
    status.set(FilesystemStatus::fsOk);
    if (mHandle == -1 || position < 0 || count < 0) {
        status.set(FilesystemStatus::fsNotReadable);
        return 0;
    }
    try {
        EntryRecord record;
        mEngine->statFile(mHandle, record);
        if (static_cast<std::uint64_t>(position) >= record.size) {
            return 0;
        }
        mEngine->seekFile(mHandle, position, kSeekStart);
        // Holes read as zeros at their offsets.
        std::int64_t done = 0;
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (done < count) {
            const auto piece = static_cast<std::uint32_t>(std::min(count - done, kPiece));
            const std::uint32_t got = mEngine->readFile(mHandle, piece, out + done, nullptr);
            done += got;
            if (got < piece) {
                break;
            }
        }
        return done;
    } catch (const AError& error) {
        setStatusFromError(status, error);
        status.setWithDetail(FilesystemStatus::fsNotReadable, status.getDetail());
        return 0;
    }
}

std::int64_t AltStream::writeAt(FilesystemStatus& status, std::int64_t position, const void* buffer,
                                std::int64_t count)
{
    Core::TraceScope scope(kClassName, "writeAt");
    status.set(FilesystemStatus::fsOk);
    if (mHandle == -1 || position < 0 || count < 0) {
        status.set(FilesystemStatus::fsNotWriteable);
        return 0;
    }
    const std::int64_t length = getLength(status);
    if (!status.ok()) {
        return 0;
    }
    try {
        if (length < position + count) {
            // The engine never writes past a file's size; the new bytes
            // are holes until they are written.
            mEngine->setFileSize(mHandle, static_cast<std::uint64_t>(position + count));
        }
        mEngine->seekFile(mHandle, position, kSeekStart);
        std::int64_t done = 0;
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        while (done < count) {
            const auto piece = static_cast<std::uint32_t>(std::min(count - done, kPiece));
            const std::uint32_t put = mEngine->writeFile(mHandle, piece, in + done);
            done += put;
            if (put < piece) {
                break;
            }
        }
        return done;
    } catch (const AError& error) {
        setStatusFromError(status, error);
        if (status.code() != FilesystemStatus::fsVolumeFull) {
            status.setWithDetail(FilesystemStatus::fsNotWriteable, status.getDetail());
        }
        return 0;
    }
}

} // namespace Tovra::Filesystem
