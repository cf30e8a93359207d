/*
 * Reads and writes image files through whichever filesystem serves their path, and browses its
 * directories. getFilesystem resolves a name and keeps the volume while later names stay on it;
 * buildDeviceStack then opens the stream and lays buffering over it, and Read, Write and Lseek
 * work on the top layer until dropStack takes the stack down. File errors mostly become false, 0
 * or -1 and are kept for GetLastError, while many methods raise HTTP errors again. The last error,
 * paths and buffer size are shared by the devices of the process.
 */
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"

#include "Core/Ucs2.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/TargetDevice/FindBlock.h"

#include "ComplexStream/DoubleBufferedImageFileDevice.h"
#include "ComplexStream/LfoImageFileDevice.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Adapters/PreextendingLfoStream.h"
#include "Filesystem/Http/HttpError.h"
#include "Filesystem/Http/HttpLfoStream.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/Win32LfoStream.h"
#include "Filesystem/Preservation/RecoveryLfoFilesystem.h"
#include "Filesystem/Proxy/UnifiedLfoFilesystem.h"
#include "Filesystem/Proxy/UnifiedLfoStream.h"
#include "TovraImageFile/TovraImageFileCommon/ReadAheadImageFileDevice.h"
#include "Utilities/ConfigurationServer.h"
#include "tovra/src/core/run/RunOptions/ImageIoState.h"
#include "tovra/src/core/base/SecretMask.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>

namespace Tovra {

namespace {

constexpr const char* kClassName = "LfoDeviceCommand";
// 32 KiB, the alignment used on a volume that states no preferred transfer size.
constexpr std::uint64_t kMinimumTransfer = 0x8000;
// The least buffer over a volume with a preferred transfer size: an own
// engine's volume prefers its cluster, and is read and written in pieces
// as large as the host's.
constexpr std::uint64_t kLeastBuffer = 0x100000;
constexpr std::int64_t kPreextensionStep = 0x2000000;

// A path as the abort report shows it: the name without user
// information, and its disk and partition or its drive part.
struct ReportedPath {
    std::string text;
    // Disk and partition count from 0 here, and -1 means that the path named none; the report adds
    // 1 to both.
    int disk = -1;
    int partition = -1;
    std::u16string volume;
};

// One record for the process: each device overwrites what another left, and the abort report shows
// whichever came last.
struct LfoDeviceState {
    // Unset and 0 differ: unset lets buildDeviceStack choose a size, while 0 asks for no buffer at
    // all.
    std::optional<std::uint64_t> explicitBufferSize;
    std::uint64_t lastBufferSize = 0;
    ReportedPath lastPath;
    ReportedPath lastErrorPath;
    // Which filesystem served the last path.
    const char* lastKind = "Proprietary";
    std::shared_ptr<Core::GenericError> lastError;
};

LfoDeviceState& state()
{
    static LfoDeviceState s;
    return s;
}

// The running system's own volumes, the recovery filesystem, or a volume
// of the program's own engines.
const char* filesystemKind(Filesystem::LfoFilesystem& filesystem)
{
    // The proxy filesystem is asked first because its own type says nothing of the volume behind
    // it; isNative does.
    if (auto* unified = dynamic_cast<Filesystem::UnifiedLfoFilesystem*>(&filesystem); unified != nullptr)
        return unified->isNative() ? "Native" : "Proprietary";
    if (dynamic_cast<Filesystem::Win32LfoFilesystem*>(&filesystem) != nullptr)
        return "Native";
    if (dynamic_cast<Filesystem::RecoveryLfoFilesystem*>(&filesystem) != nullptr)
        return "Recovery";
    return "Proprietary";
}

bool settingBool(const Utilities::SettingKey<bool>& key)
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings.get(key);
}

// Names on the command line, in argument files and scripts are UTF-8.
std::u16string widen(const std::string& text)
{
    return ExtLib::utf8StringToUcs2(text);
}

// A name the file access layer can hold: one that comes back unchanged from
// UCS-2. A character outside it (an emoji) or bytes that are not UTF-8 would
// be replaced, and another file named.
bool holdsInUcs2(const std::string& name)
{
    return ExtLib::ucs2ToUtf8(widen(name)) == name;
}

// A name as it is shown or logged.
std::string shownName(const std::string& name)
{
    std::string out = displayImageName(name);
    // Works byte by byte, so a character of two UTF-8 bytes shows as two question marks.
    for (char& c : out)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    return out;
}

// The back-end's own stream under the proxy volume's.
const Filesystem::LfoStream* innermost(const Filesystem::LfoStreamRef& stream)
{
    // Takes off the proxy layer only; a stream in another wrapper comes back as it is. The pointer
    // is borrowed and lasts no longer than the stream it came from.
    if (const auto* unified = dynamic_cast<const Filesystem::UnifiedLfoStream*>(stream.get()))
        return unified->getInner().get();
    return stream.get();
}

// A name whose volume nothing here can reach: that is its error's text,
// with the refused mount's status on a line of its own when there is one.
bool unreachable(const std::string& name, const Filesystem::FilesystemStatus& refusal = Filesystem::FilesystemStatus())
{
    std::string text = "No file system can be reached for " + shownName(name);
    if (!refusal.ok()) {
        std::ostringstream status;
        status << refusal;
        std::string shown = status.str();
        while (!shown.empty() && shown.back() == '\n')
            shown.pop_back();
        text += "\n" + shown;
    }
    // The result is false in every case, so a caller can record the error and fail in a single
    // return statement.
    state().lastError = std::make_shared<Core::ErrorString>(text);
    state().lastErrorPath = state().lastPath;
    return false;
}

// An image is read at offsets: a web server must serve ranges. Records the
// error when it does not.
bool refusesRanges(const Filesystem::LfoStreamRef& stream)
{
    const auto* http = dynamic_cast<const Filesystem::HttpLfoStream*>(innermost(stream));
    // A stream that does not come from a web server passes without a check.
    if (http == nullptr || http->servesRanges())
        return false;
    // 200 is the HTTP status of a server that ignores a range request and answers with the whole
    // file.
    state().lastError = std::make_shared<Filesystem::HttpError>(
        200, "the server does not serve byte ranges, which reading an image at its offsets needs");
    state().lastErrorPath = state().lastPath;
    return true;
}

} // namespace

void setImageBufferSize(std::int64_t kibibytes)
{
    // Kibibytes become bytes, so 64 gives 65536. A negative value counts as 0, which turns
    // buffering off.
    state().explicitBufferSize = static_cast<std::uint64_t>(std::max<std::int64_t>(kibibytes, 0)) * 1024;
}

void clearImageBufferSize()
{
    state().explicitBufferSize.reset();
}

// A create that is reopened must find the file it has already made, so it gets the open-existing
// mode, which buildDeviceStack does not follow with setLength. A mode other than update and create
// reads.
int fsOpenMode(int deviceMode, bool reopen)
{
    if (deviceMode == kOpenUpdate)
        return Filesystem::lfoReadWriteOpenExisting;
    if (deviceMode == kOpenCreate)
        return reopen ? Filesystem::lfoWriteOpenExisting : Filesystem::lfoWriteOpenOrCreate;
    return Filesystem::lfoReadOpenExisting;
}

LfoDeviceCommand::LfoDeviceCommand() = default;

// The base destructor releases only the channel, so the stack and the volume are released here. A
// close that raises is dropped, since no exception may leave a destructor.
LfoDeviceCommand::~LfoDeviceCommand()
{
    try {
        CleanUp();
    } catch (...) {
    }
}

void LfoDeviceCommand::recordError(const Core::XRuntime& error)
{
    // An exception may carry no error object; the general text then keeps GetLastError from
    // returning an older error or none.
    state().lastError = error.getError() ? error.getError() : std::make_shared<Core::ErrorString>("File error");
    state().lastErrorPath = state().lastPath;
}

// To be called only from within a catch block: the bare throw raises the exception being handled,
// and with none in flight it would end the program. Other errors return to the caller, which then
// gives its own failure value.
void LfoDeviceCommand::recordErrorRaisingHttp(const Core::XRuntime& error)
{
    recordError(error);
    if (dynamic_cast<const Filesystem::HttpError*>(error.getError().get()) != nullptr)
        throw;
}

// Resolves in two steps: the first call finds which volume the name is on, and the second, which
// also yields the filesystem, runs only when that volume is not the one held. On failure path_ and
// filesystem_ keep their former values and the shared error is set.
bool LfoDeviceCommand::getFilesystem(const std::string& name)
{
    LfoResolvedPath parsed;
    // The volume part alone first: the current volume is kept when it serves
    // the new name too.
    state().lastPath = ReportedPath{shownName(name), -1, -1, {}};
    if (!holdsInUcs2(name)) {
        state().lastError = std::make_shared<Core::ErrorString>(
            "The name holds a character outside UCS-2 (such as an emoji) or bytes that are not UTF-8; no file can "
            "have it here");
        state().lastErrorPath = state().lastPath;
        return false;
    }
    if (!lfoPathResolver()(widen(name), false, parsed))
        return unreachable(name);
    state().lastPath.disk = parsed.disk;
    state().lastPath.partition = parsed.partition;
    state().lastPath.volume = parsed.volume;
    // A path that names a disk is matched by disk and partition, another by its volume text. The
    // test of filesystem_ below is needed too: after CleanUp path_ is blank and could match a name
    // without a volume part.
    const bool sameVolume = parsed.disk >= 0 ? parsed.disk == path_.disk && parsed.partition == path_.partition
                                             : parsed.volume == path_.volume;
    if (filesystem_ && sameVolume) {
        path_.components = parsed.components;
        return true;
    }
    if (!lfoPathResolver()(widen(name), true, parsed) || !parsed.filesystem)
        return unreachable(name, parsed.refusal);
    path_ = parsed;
    filesystem_ = parsed.filesystem;
    state().lastKind = filesystemKind(*filesystem_);
    return true;
}

bool LfoDeviceCommand::resolveForOpen(const std::string& name, int mode)
{
    name_ = name;
    endOfData_ = false;
    if (!getFilesystem(name))
        return false;
    mode_ = mode;
    // A name that is a volume alone leaves no file to open; it gives false without recording an
    // error.
    return !path_.components.empty();
}

bool LfoDeviceCommand::DoOpen(const std::string& name, int mode, bool createDirectories)
{
    Core::TraceScope scope(kClassName, "DoOpen");
    if (!resolveForOpen(name, mode))
        return false;
    if (createDirectories && path_.components.size() > 1) {
        std::vector<std::string> directories;
        // Stops before the last component, which is the file itself. The dots are worked out here
        // so that no directory is made only to be left again: for a, b, "..", c, x.img the list
        // becomes a, c. A ".." with nothing before it is dropped.
        for (std::size_t i = 0; i + 1 < path_.components.size(); ++i) {
            const std::u16string& c = path_.components[i];
            if (c == u".")
                continue;
            if (c == u"..") {
                if (!directories.empty())
                    directories.pop_back();
                continue;
            }
            directories.push_back(ExtLib::ucs2ToUtf8(c));
        }
        // The result is not looked at; the open that follows decides whether the call succeeds.
        MakeDirectoryPath(directories);
    }
    return buildDeviceStack(false);
}

bool LfoDeviceCommand::DoExists(const std::string& name, std::int64_t* length)
{
    Core::TraceScope scope(kClassName, "DoExists");
    // An open device is closed by the probe, as an open would do.
    if (stream_ || top_)
        return deviceCommand::DoExists(name, length);
    if (!resolveForOpen(name, kOpenRead))
        return false;
    try {
        // A file that is not there gives an empty stream, which means false with no error
        // recorded.
        Filesystem::LfoStreamRef stream =
            filesystem_->openFileIfFound(path_.components, Filesystem::lfoReadOpenExisting, Filesystem::StreamId(),
                                         Filesystem::lfoShareAutomatic, Filesystem::lfoSequentialAccess);
        if (!stream || refusesRanges(stream))
            return false;
        if (length != nullptr)
            *length = stream->getLength();
        stream->close();
    } catch (const Core::XRuntime& e) {
        recordErrorRaisingHttp(e);
        return false;
    }
    // The probe's stream was never put into stream_, so nothing is open on the device here and
    // this comes down to a flush of the filesystem.
    Close();
    return true;
}

// 0 stands for no preference, and the callers test for it.
std::uint64_t LfoDeviceCommand::preferredTransferSize()
{
    return filesystem_ && filesystem_->hasPreferredAlignment() ? filesystem_->getPreferredAlignment() : 0;
}

// Picks the alignment and rounds size up to a multiple of it. With no preferred size, 100000 is
// aligned to 32768 and becomes 131072. A size below the alignment takes the largest power of two
// that fits in it: 20000 gets 16384 and becomes 32768. A size of 0 stays 0 with alignment 1.
std::uint64_t LfoDeviceCommand::calculateAlignmentAndBufferSizes(std::uint64_t& size, std::uint64_t preferred)
{
    std::uint64_t alignment = preferred != 0 ? preferred : kMinimumTransfer;
    if (size < alignment) {
        if (size <= 1) {
            alignment = 1;
        } else {
            alignment = 1;
            while (alignment * 2 <= size)
                alignment *= 2;
        }
    }
    // Division rather than a bit mask, because a volume's preferred size need not be a power of
    // two.
    size = (size + alignment - 1) / alignment * alignment;
    return alignment;
}

// Opens the stream when needed and builds the layers over it: the plain image file device at the
// bottom, then read-ahead, a double buffer, an aligned buffer or nothing. resolveForOpen must have
// set filesystem_, path_ and mode_ before.
bool LfoDeviceCommand::buildDeviceStack(bool reopen)
{
    Core::TraceScope scope(kClassName, "buildDeviceStack");
    try {
        const int fileMode = fsOpenMode(mode_, reopen);
        LfoDeviceState& s = state();
        bool nativeOff = false;
        // The host's own buffering is left out only when the volume both supports and prefers
        // that, the setting agrees, and buffering was not turned off with an explicit size of 0.
        if ((!s.explicitBufferSize || *s.explicitBufferSize != 0) && filesystem_->supportsNoNativeBuffering() &&
            filesystem_->prefersNoNativeBuffering())
            nativeOff = settingBool(Utilities::Keys::kNoNativeBuffering);
        const bool checkReads = checkReads_ && mode_ == kOpenRead;
        // On a reopen the open stream is kept, so the file is neither opened nor given its length
        // a second time; only the layers above are renewed.
        if (!stream_ || !reopen) {
            std::uint64_t flags = Filesystem::lfoSequentialAccess;
            if (nativeOff)
                flags |= Filesystem::lfoNoNativeBuffering;
            if (checkReads && directReads_)
                flags |= Filesystem::lfoDirectTransfers;
            stream_ = filesystem_->openFile(path_.components, fileMode, Filesystem::StreamId(),
                                            Filesystem::lfoShareAutomatic, flags);
            if (!stream_)
                return false;
            // Asked only for reading. The stream is let go at once so that a refused server does
            // not stay open.
            if (fileMode == Filesystem::lfoReadOpenExisting && refusesRanges(stream_)) {
                stream_.reset();
                return false;
            }
            if (fileMode == Filesystem::lfoWriteOpenOrCreate)
                stream_->setLength();
            // A new image grows ahead of its writes where the volume allows.
            if (mode_ == kOpenCreate && !nativeOff && filesystem_->canPreextend() &&
                settingBool(Utilities::Keys::kSeekok))
                stream_ = std::make_shared<Filesystem::PreextendingLfoStream>(stream_, kPreextensionStep);
        }
        // The bottom layer, and the only one when the size below comes out as 0.
        top_ = std::make_shared<ComplexStream::LfoImageFileDevice>(filesystem_, path_.components, stream_);
        // A host file's: another volume's or a server's reads stay as they are.
        if (checkReads && dynamic_cast<const Filesystem::Win32LfoStream*>(innermost(stream_)) != nullptr) {
            top_ = std::make_shared<ReadAheadImageFileDevice>(top_, directReads_
                                                                        ? ReadAheadImageFileDevice::Transfers::Queued
                                                                        : ReadAheadImageFileDevice::Transfers::Thread);
            // Check reads end here with the read-ahead's own block size; the sizes weighed below,
            // an explicit one included, do not apply to them.
            state().lastBufferSize = ReadAheadImageFileDevice::kBlockBytes;
            finalisationPending_ = false;
            return true;
        }

        // The first that applies wins: the explicit size, the size given for bulk access, the
        // filesystem's size for unbuffered transfers, then the volume's preference raised to at
        // least 1 MiB. A preference of 4096 thus gives 1048576, and one of 2 MiB stays. If none
        // applies the size is 0 and no buffer is added.
        std::uint64_t size = 0;
        if (s.explicitBufferSize)
            size = *s.explicitBufferSize;
        else if (bulkAccess_ && useGivenSize_)
            size = givenSize_;
        else if (bulkAccess_ && nativeOff)
            size = filesystem_->getNoNativeBufferingBufferSize();
        else if (preferredTransferSize() != 0)
            size = std::max(preferredTransferSize(), kLeastBuffer);
        s.lastBufferSize = size;

        if (size != 0) {
            if (bulkAccess_ && nativeOff) {
                // The disk cache writes back one entry at a time.
                Utilities::ConfigurationRef settings;
                Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
                settings.setInt("StandardCache::CacheFlushSize", 1);
                // A read takes its buffers from the disk cache's memory
                // where the controller has it to spare; otherwise, and for
                // writes, the device has two buffers of its own.
                reservation_.reset();
                if (mode_ == kOpenRead && settings.get(Utilities::Keys::kCacheAllDisks)) {
                    // A count of 0 or less turns the reservation off and leaves the device to its
                    // own two buffers.
                    const int count = settings.get(Utilities::Keys::kDoubleBufferSize);
                    if (Disk::CacheController* caches = Disk::findCacheController(); caches != nullptr && count > 0)
                        reservation_ = caches->reserve(static_cast<std::uint32_t>(count));
                }
                if (reservation_) {
                    // chooseSlots fits the slots into the memory reserved, so the slot size and
                    // count can differ from the size worked out above.
                    std::uint64_t slotSize = 0;
                    std::size_t slots = 2;
                    ComplexStream::DoubleBufferedImageFileDevice::chooseSlots(reservation_->getSize(), size, slotSize,
                                                                              slots);
                    top_ = std::make_shared<ComplexStream::DoubleBufferedImageFileDevice>(top_, slotSize, slots);
                } else {
                    top_ = std::make_shared<ComplexStream::DoubleBufferedImageFileDevice>(top_, size, 2);
                }
            } else {
                // The drive list tells a network drive (type 4).
                auto drive = std::make_unique<DriveInfo>();
                std::memset(drive.get(), 0, sizeof(DriveInfo));
                // A drive that cannot be looked up is treated as not being a network drive.
                const bool network = GetDriveInfo(name_, *drive) && drive->type == 4;
                std::uint64_t alignment = calculateAlignmentAndBufferSizes(size, preferredTransferSize());
                // Also kept under its own type, because adjustBufferSize needs its resize.
                aligned_ = std::make_shared<ComplexStream::AlignBufferedImageFileDevice>(top_, size, network, alignment);
                top_ = aligned_;
            }
        }
        finalisationPending_ = false;
        return true;
    } catch (const Core::XRuntime& e) {
        // Without top_ Read and Write move nothing and Lseek gives -1, so a half-built stack
        // cannot be used.
        top_.reset();
        aligned_.reset();
        recordErrorRaisingHttp(e);
        return false;
    }
}

void LfoDeviceCommand::dropStack()
{
    // aligned_ is a second reference to the top layer; were it kept, the reset of top_ below would
    // not free the buffers.
    aligned_.reset();
    // A written file is held across the buffers' close, which stores their
    // last bytes, and reaches the medium before it is closed.
    Filesystem::LfoStreamRef written = mode_ == kOpenCreate || mode_ == kOpenUpdate ? stream_ : nullptr;
    stream_.reset();
    if (top_)
        top_->close();
    top_.reset();
    // Given back only after top_ is gone, since its buffers may have been sized for this memory.
    reservation_.reset();
    if (!written)
        return;
    try {
        // A failed flush still closes the file before the error goes on to the caller.
        written->flushToMedium();
    } catch (...) {
        written->close();
        throw;
    }
    written->close();
}

// Closes the file but keeps the filesystem, so the next open on the same volume need not resolve
// it again. With no file open it only flushes the filesystem and gives true.
bool LfoDeviceCommand::Close()
{
    Core::TraceScope scope(kClassName, "Close");
    try {
        dropStack();
        if (filesystem_)
            filesystem_->flush();
        return true;
    } catch (const Core::XRuntime& e) {
        // dropStack may have stopped in the close with top_ still set; clearing it keeps a later
        // Close from closing the same stack again.
        top_.reset();
        recordErrorRaisingHttp(e);
        return false;
    }
}

void LfoDeviceCommand::CleanUp()
{
    // Goes first, so that the iterator does not outlive the hold on the filesystem it walks.
    iterator_.reset();
    // The volume is let go even when the close raises.
    const auto dropFilesystem = [this] {
        filesystem_.reset();
        path_ = LfoResolvedPath{};
    };
    try {
        // Most errors come back as false, which is not looked at here; what gets past Close is an
        // HTTP error or an exception that is not an XRuntime.
        Close();
    } catch (...) {
        dropFilesystem();
        throw;
    }
    dropFilesystem();
}

// Ends the sizing phase after the first transfer at the size finaliseBufferSize set: the buffer
// stays in use as top_, but with aligned_ gone adjustBufferSize has no more effect.
void LfoDeviceCommand::finishBufferFinalisation()
{
    if (!finalisationPending_)
        return;
    if (aligned_)
        top_ = aligned_;
    aligned_.reset();
    finalisationPending_ = false;
}

namespace {

// The -SLEEP delay before every transfer.
void waitTransferDelay()
{
    if (const std::uint32_t delay = imageIoOptions().imageReadDelay; delay != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

} // namespace

// Gives the bytes read, or 0 when no file is open or an error was recorded. The count is returned
// as a signed 32-bit number, so length must stay below 2 GiB.
std::int32_t LfoDeviceCommand::Read(void* buffer, std::uint32_t length)
{
    if (!top_)
        return 0;
    waitTransferDelay();
    try {
        std::uint64_t n = top_->read(buffer, length, false, true);
        // A short read marks the end: 1000 bytes for a request of 65536 sets the flag, a full read
        // clears it. An exception leaves it as it was.
        endOfData_ = n < length;
        finishBufferFinalisation();
        return static_cast<std::int32_t>(n);
    } catch (const Core::XRuntime& e) {
        recordErrorRaisingHttp(e);
        return 0;
    }
}

std::int32_t LfoDeviceCommand::Write(const void* buffer, std::uint32_t length)
{
    if (!top_)
        return 0;
    waitTransferDelay();
    try {
        // The count can be less than length, and a recorded error gives 0, so the caller has to
        // compare it with what it asked to write.
        std::uint64_t n = top_->write(buffer, length, false, true);
        finishBufferFinalisation();
        return static_cast<std::int32_t>(n);
    } catch (const Core::XRuntime& e) {
        recordErrorRaisingHttp(e);
        return 0;
    }
}

// Turns the offset into one from the start and returns the position reached. In a file of 1000
// bytes, -100 from origin 2 gives 900. An origin other than 1 and 2 counts from the start.
std::int64_t LfoDeviceCommand::Lseek(std::int64_t offset, int origin)
{
    if (!top_)
        return -1;
    try {
        if (origin == 1)
            offset += static_cast<std::int64_t>(top_->getPosition());
        else if (origin == 2)
            offset += static_cast<std::int64_t>(top_->getLength());
        // A target before the start moves nothing: -2000 from the end of a file of 1000 bytes
        // returns the present position, not an error.
        if (offset < 0)
            return static_cast<std::int64_t>(top_->getPosition());
        top_->setPosition(static_cast<std::uint64_t>(offset));
        return static_cast<std::int64_t>(top_->getPosition());
    } catch (const Core::XRuntime& e) {
        recordErrorRaisingHttp(e);
        // After a failed seek the caller still learns where the device stands; -1 is left for when
        // even that cannot be told.
        try {
            return static_cast<std::int64_t>(top_->getPosition());
        } catch (const Core::XRuntime&) {
            return -1;
        }
    }
}

std::int64_t LfoDeviceCommand::Filelength()
{
    if (!top_)
        return -1;
    try {
        return static_cast<std::int64_t>(top_->getLength());
    } catch (const Core::XRuntime& e) {
        recordErrorRaisingHttp(e);
        return -1;
    }
}

std::int64_t LfoDeviceCommand::GetFreeSpaceOnDevice()
{
    // With no volume resolved yet this is the base class's unlimited value. An error from the
    // filesystem goes on to the caller, unlike in GetFreeSpaceForName.
    return filesystem_ ? filesystem_->getFreeBytes() : 0x7FFFFFFFFFFFFFFF;
}

std::int64_t LfoDeviceCommand::GetFreeSpaceForName(const std::string& name)
{
    // Resolved into a local, so asking about another volume leaves path_, filesystem_ and an open
    // file alone.
    LfoResolvedPath parsed;
    if (!lfoPathResolver()(widen(name), true, parsed) || !parsed.filesystem)
        return -1;
    try {
        return parsed.filesystem->getFreeBytes();
    } catch (const Core::XRuntime& e) {
        recordError(e);
        return -1;
    }
}

// Closes the stack and takes back the data its buffers still hold from the position on. That data
// is kept in grabbed_, so a caller can first ask with a null buffer for the length and call again
// to have it copied.
std::uint32_t LfoDeviceCommand::GrabBuffer(std::int64_t position, void* buffer, std::uint32_t length)
{
    Core::TraceScope scope(kClassName, "GrabBuffer");
    if (top_) {
        aligned_.reset();
        stream_.reset();
        grabbed_.reset();
        // Reset before the close, so that a close that raises reports 0 rather than the length of
        // an earlier grab.
        grabbedLength_ = 0;
        try {
            grabbedLength_ = top_->closeWithDataPassBack(static_cast<std::uint64_t>(std::max<std::int64_t>(position, 0)),
                                                         grabbed_);
        } catch (const Core::XRuntime& e) {
            recordError(e);
        }
        top_.reset();
    }
    // All or nothing: with 4096 bytes held and room for 1000 nothing is copied, yet 4096 is
    // returned. A result greater than length therefore means that the buffer was not filled.
    if (length >= grabbedLength_ && grabbed_ && grabbedLength_ > 0 && buffer != nullptr)
        std::memcpy(buffer, grabbed_->data(), static_cast<std::size_t>(grabbedLength_));
    return static_cast<std::uint32_t>(grabbedLength_);
}

bool LfoDeviceCommand::DoDeleteFileOnDevice(const std::string& name)
{
    // A name that is a volume alone is refused, so the root is never handed to remove.
    if (!getFilesystem(name) || path_.components.empty())
        return false;
    try {
        filesystem_->remove(path_.components);
        return true;
    } catch (const Core::XRuntime& e) {
        recordError(e);
        return false;
    }
}

bool LfoDeviceCommand::MakeDirectory(const std::string& path)
{
    Core::TraceScope scope(kClassName, "MakeDirectory");
    // The path is taken on the volume already held, not resolved anew, so an open or a lookup on
    // that volume has to come first.
    if (!filesystem_)
        return false;
    try {
        const Filesystem::PathComponents components =
            Filesystem::combinePathComponents({}, Filesystem::splitPath(widen(path)));
        if (components.empty())
            return false;
        // 0x10 is the directory attribute, as in the find block.
        filesystem_->createDirectory(components, 0x10);
        return true;
    } catch (const Core::XRuntime& e) {
        recordErrorRaisingHttp(e);
        return false;
    }
}

bool LfoDeviceCommand::MakeDirectoryPath(const std::vector<std::string>& components)
{
    if (!filesystem_)
        return false;
    Filesystem::PathComponents path;
    try {
        // Goes down one level at a time, because a directory needs its parent: for a, b it looks
        // for a, then for b within a, and creates what is not there. An empty list succeeds.
        for (const std::string& c : components) {
            path.push_back(widen(c));
            if (!filesystem_->findDirectoryEntry(path) && !filesystem_->createDirectory(path, 0x10))
                return false;
        }
        return true;
    } catch (const Core::XRuntime& e) {
        recordError(e);
        return false;
    }
}

// Renews the layers over the stream already open, so that a changed buffer choice takes effect in
// the middle of a file. The old top is closed first, which stores what its buffers hold.
void LfoDeviceCommand::reopenCurrentFile()
{
    if (!top_)
        return;
    // Read while the old stack still stands; the new one has to be set back to it.
    const std::uint64_t position = top_->getPosition();
    Filesystem::LfoStreamRef stream = stream_;
    aligned_.reset();
    if (top_)
        top_->close();
    top_.reset();
    stream_ = stream;
    if (buildDeviceStack(true) && top_)
        top_->setPosition(position);
}

// Applies at once to an open file through the reopen, and to later opens of this device.
void LfoDeviceCommand::SetupForBulkAccess(bool useGivenSize, std::uint64_t bufferSize)
{
    bulkAccess_ = true;
    useGivenSize_ = useGivenSize;
    givenSize_ = bufferSize;
    reopenCurrentFile();
}

void LfoDeviceCommand::SetupForCheckReads(bool on, bool direct)
{
    // Only noted here; unlike SetupForBulkAccess it leaves a file already open as it is.
    checkReads_ = on;
    directReads_ = on && direct;
}

void LfoDeviceCommand::adjustBufferSize(std::uint64_t size)
{
    // Without an aligned buffer there is nothing to resize: no file is open, another kind of layer
    // is in use, or the size is already final.
    if (!aligned_)
        return;
    std::uint64_t alignment = calculateAlignmentAndBufferSizes(size, preferredTransferSize());
    aligned_->resize(size, alignment);
    // size was rounded up by the call above, so the report shows the size in use rather than the
    // one asked for.
    state().lastBufferSize = size;
}

void LfoDeviceCommand::finaliseBufferSize(std::uint64_t size)
{
    adjustBufferSize(size);
    // The next Read or Write that succeeds makes this size the last one.
    finalisationPending_ = true;
}

std::shared_ptr<Core::GenericError> LfoDeviceCommand::GetLastError()
{
    return state().lastError;
}

bool LfoDeviceCommand::supportsLongFileNames()
{
    return filesystem_ && filesystem_->supportsLongFileNames();
}

bool LfoDeviceCommand::forcesSpanning()
{
    // False as well while no volume is resolved, so the answer counts only after a name has been.
    return filesystem_ && !filesystem_->isSeekable();
}

namespace {

void dumpPathInformation(std::ostream& out, const ReportedPath& path)
{
    out << "  Full Path         : " << path.text << "\n";
    // Shown counting from 1: disk 0, partition 1 appears as 1:2.
    if (path.disk >= 0)
        out << "  Disk:Partition    : " << path.disk + 1 << ":" << path.partition + 1 << "\n";
    else if (!path.volume.empty())
        out << "  Drive Letter      : " << ExtLib::ucs2ToUtf8(path.volume) << " \n";
}

} // namespace

std::string LfoDeviceCommand::generateAbortInformation()
{
    const LfoDeviceState& s = state();
    // Until a name has been looked up there is nothing to report.
    if (s.lastPath.text.empty())
        return {};
    std::ostringstream out;
    out << "Last LFO Buffersize : " << s.lastBufferSize << "\n";
    out << "Last LFO Path       : \n";
    dumpPathInformation(out, s.lastPath);
    out << "Last LFO Filesystem : " << s.lastKind << "\n";
    if (s.lastError) {
        out << "Last LFO Error      : ";
        s.lastError->write(out);
        out << "Last LFO Error Path : \n";
        dumpPathInformation(out, s.lastErrorPath);
    }
    return out.str();
}

// Resolves the path and looks up its entry. Empty and "." parts are dropped and the rest stored
// back in path_, so a root reached as "." also ends with no components, which is how FindFirst
// recognises it.
Filesystem::LfoDirectoryEntryRef LfoDeviceCommand::findEntry(const std::string& path)
{
    if (!getFilesystem(path))
        return {};
    Filesystem::PathComponents components;
    for (const std::u16string& c : path_.components)
        if (!c.empty() && c != u".")
            components.push_back(c);
    path_.components = components;
    return components.empty() ? filesystem_->getRootDirectory() : filesystem_->findDirectoryEntry(components);
}

void LfoDeviceCommand::formatFfblk(Filesystem::LfoDirectoryEntry& entry)
{
    ffblk& block = findBlock();
    // Clearing also ends the name: at most 259 of its 260 bytes are copied below, without a
    // terminator.
    block = ffblk{};
    // A negative size would become a huge number in the unsigned field, so it is stored as 0.
    block.size = static_cast<std::uint64_t>(std::max<std::int64_t>(entry.getSize(), 0));
    const std::string name = ExtLib::ucs2ToUtf8(entry.getName()).substr(0, sizeof block.name - 1);
    std::memcpy(block.name, name.data(), name.size());
    // The directory test comes first, so an entry that is both is shown as a directory.
    block.attribute = entry.isDirectory() ? 0x10 : entry.isSymbolicLink() ? 0x08 : 0;
    setFfblkTime(block, entry.getModifiedDateTime());
}

// Starts a listing and puts its first entry in the shared find block, which the caller must read
// before the next call. A path that is missing or not a directory gives false.
bool LfoDeviceCommand::FindFirst(const std::string& directory)
{
    Core::TraceScope scope(kClassName, "FindFirst");
    iterator_.reset();
    parentReturned_ = false;
    try {
        Filesystem::LfoDirectoryEntryRef entry = findEntry(directory);
        if (!entry || !entry->isDirectory())
            return false;
        iterator_ = entry->getIterator(u"*");
        if (!iterator_)
            return false;
        // Below the root the first entry is a made-up "..", with the directory's own time. The
        // iterator still stands on its first real entry, and parentReturned_ tells FindNext so. An
        // empty subdirectory therefore gives "..", an empty root nothing.
        if (!path_.components.empty()) {
            ffblk& block = findBlock();
            block = ffblk{};
            block.attribute = 0x10;
            setFfblkTime(block, entry->getModifiedDateTime());
            std::memcpy(block.name, "..", 3);
            parentReturned_ = true;
            return true;
        }
        if (iterator_->atEnd())
            return false;
        formatFfblk(*iterator_->get());
        return true;
    } catch (const Core::XRuntime& e) {
        iterator_.reset();
        recordErrorRaisingHttp(e);
        return false;
    }
}

bool LfoDeviceCommand::FindNext()
{
    Core::TraceScope scope(kClassName, "FindNext");
    try {
        if (!iterator_ || iterator_->atEnd())
            return false;
        // After ".." the iterator's present entry has not been shown yet, so this call must not
        // step on. For a directory with a and b the calls give "..", a, b, then false.
        if (parentReturned_)
            parentReturned_ = false;
        else if (!iterator_->positionAtNext() || iterator_->atEnd())
            return false;
        formatFfblk(*iterator_->get());
        return true;
    } catch (const Core::XRuntime& e) {
        recordErrorRaisingHttp(e);
        return false;
    }
}

bool LfoDeviceCommand::GetFileInfo(const std::string& path)
{
    Core::TraceScope scope(kClassName, "GetFileInfo");
    try {
        Filesystem::LfoDirectoryEntryRef entry = findEntry(path);
        if (!entry)
            return false;
        // Goes into the shared find block over whatever FindFirst or FindNext left there; the
        // iterator of a running listing is not moved.
        formatFfblk(*entry);
        return true;
    } catch (const Core::XRuntime& e) {
        recordErrorRaisingHttp(e);
        return false;
    }
}

} // namespace Tovra
