#include "Filesystem/FileAccessManager/LfoFileStreamInternal.h"

#include "Core/LogManager.h"
#include "Core/Reports/FileStream.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Adapters/AligningBufferLfoStream.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Path/PathComponents.h"

#include <ios>
#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "LfoFileStreamHook";

// Nothing is logged and no trace action runs while the log stream itself
// changes hands; without a log manager there is nothing to suspend.
class QuietHandOver {
public:
    QuietHandOver()
        : mScope(kClassName, "DisableLoggingAndTracing"),
          mLog(dynamic_cast<Core::LogManager*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LogManager"))),
          mActions(*Core::TraceStack::current())
    {
    }

private:
    Core::TraceScope mScope;
    Core::LogSuspendScope mLog;
    Core::TraceActionBlock mActions;
};
constexpr std::size_t kBufferSize = 0x8000;

bool has(int mode, std::ios_base::openmode flag)
{
    return (mode & static_cast<int>(flag)) != 0;
}

// app writes as out does. As on a host file: only out with trunc empties
// the file, in with out and without app needs it, any other writing mode
// makes it.
bool writes(int mode)
{
    return has(mode, std::ios_base::out) || has(mode, std::ios_base::app);
}

int lfoModeOf(int mode)
{
    const bool in = has(mode, std::ios_base::in);
    const bool out = has(mode, std::ios_base::out);
    const bool app = has(mode, std::ios_base::app);
    if (!writes(mode))
        return lfoReadOpenExisting;
    if (out && has(mode, std::ios_base::trunc))
        return in ? lfoReadWriteTruncateOrCreate : lfoWriteTruncateOrCreate;
    if (in && !app)
        return lfoReadWriteOpenExisting;
    return in ? lfoReadWriteOpenOrCreate : lfoWriteOpenOrCreate;
}

struct Reopen {
    Core::fileStream_streambuf* buffer = nullptr;
    std::string name;
    int mode = 0;
    bool restore = false;
    std::int64_t position = 0;
};

std::int64_t currentPosition(Core::fileStream_streambuf& buffer)
{
    return static_cast<std::int64_t>(buffer.pubseekoff(0, std::ios_base::cur, std::ios_base::in | std::ios_base::out));
}

// Records every open core stream (adjust sets its mode and answers whether
// its position is kept) and drops its back end.
template <class Adjust>
std::vector<Reopen> dropAll(Adjust adjust)
{
    std::vector<Reopen> streams;
    for (Core::fileStream_streambuf* buffer : Core::getLiveFileStreams()) {
        if (!buffer->isOpen())
            continue;
        Reopen entry;
        entry.buffer = buffer;
        entry.name = buffer->getName();
        entry.mode = buffer->getMode();
        entry.restore = adjust(entry);
        if (entry.restore)
            entry.position = currentPosition(*buffer);
        buffer->dropBackEnd();
        streams.push_back(std::move(entry));
    }
    return streams;
}

void reopenAll(const std::vector<Reopen>& streams)
{
    for (const auto& stream : streams) {
        stream.buffer->setBackEnd(Core::openFileStreamInternal(stream.name, stream.mode), stream.mode);
        if (!stream.buffer->isOpen())
            continue;
        if (stream.restore)
            stream.buffer->pubseekpos(stream.position, std::ios_base::in | std::ios_base::out);
        else if (has(stream.mode, std::ios_base::app))
            stream.buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in | std::ios_base::out);
    }
}

} // namespace

LfoFileStreamInternal::LfoFileStreamInternal(LfoFilesystemRef filesystem, LfoStreamRef stream, bool binary)
    : mFilesystem(std::move(filesystem)), mStream(std::move(stream)), mBinary(binary)
{
}

LfoFileStreamInternal::~LfoFileStreamInternal()
{
    mStream.reset();
    mFilesystem.reset();
}

bool LfoFileStreamInternal::putChar(char c)
{
    if (!mBinary && c == '\n') {
        const char pair[2] = {'\r', '\n'};
        return mStream->write(pair, 2) == 2;
    }
    return mStream->write(&c, 1) == 1;
}

bool LfoFileStreamInternal::getChar(char& c)
{
    if (mStream->read(&c, 1) != 1)
        return false;
    if (!mBinary && c == '\r') {
        const std::int64_t mark = mStream->getPos();
        char next = 0;
        if (mStream->read(&next, 1) == 1 && next == '\n') {
            c = '\n';
            return true;
        }
        mStream->setPos(mark);
    }
    return true;
}

bool LfoFileStreamInternal::flush()
{
    if (!mFilesystem)
        return false;
    if (auto* aligning = dynamic_cast<AligningBufferLfoStream*>(mStream.get()))
        aligning->flush();
    mFilesystem->flush();
    return true;
}

bool LfoFileStreamHook::open(const std::string& name, int mode,
                             std::shared_ptr<Core::FileStreamInternal<char>>& result)
{
    result.reset();
    if (!mActive || Core::isConsoleOrNullName(name))
        return false;
    // A name without a drive, identifier or scheme is relative to the
    // process's own folder, which the layer does not know: a host file.
    if (name.find(':') == std::string::npos && name.rfind("\\\\", 0) != 0)
        return false;
    const std::u16string path = ExtLib::narrowToUcs2(name.c_str());
    std::u16string volume;
    std::u16string inner;
    // A name the layer cannot place on a volume it serves (a host path
    // outside the machine's drives) stays a host file, so no log is lost.
    if (!mManager.getVolumeStringFromPath(path, volume, inner))
        return false;
    LfoFilesystemRef filesystem =
        mManager.makeFromVolumeString(volume, writes(mode) ? 0u : static_cast<std::uint32_t>(lfoReadOnly));
    if (!filesystem)
        return false;
    LfoStreamRef stream =
        filesystem->openFileIfFound(splitPath(inner), lfoModeOf(mode), StreamId(StreamId::kData), lfoShareAutomatic, 0);
    if (!stream)
        return true;
    if (has(mode, std::ios_base::ate) || has(mode, std::ios_base::app))
        stream->setPos(stream->getLength());
    std::size_t bufferSize = kBufferSize;
    if (filesystem->hasPreferredAlignment() && filesystem->getPreferredAlignment() != 0)
        bufferSize = static_cast<std::size_t>(filesystem->getPreferredAlignment());
    auto aligned = std::make_shared<AligningBufferLfoStream>(std::move(stream), bufferSize);
    result = std::make_shared<LfoFileStreamInternal>(std::move(filesystem), std::move(aligned),
                                                     has(mode, std::ios_base::binary));
    return true;
}

void LfoFileStreamHook::handOver()
{
    const QuietHandOver quiet;
    // A plain name keeps its place; a "host;layer" name starts afresh.
    std::vector<Reopen> streams = dropAll([](Reopen& entry) {
        if (entry.name.find(';') != std::string::npos)
            return false;
        entry.mode &= ~static_cast<int>(std::ios_base::trunc);
        return true;
    });
    mActive = true;
    reopenAll(streams);
}

void LfoFileStreamHook::handBack()
{
    const QuietHandOver quiet;
    // A plain name is appended to; a "host;layer" name goes on at its place.
    std::vector<Reopen> streams = dropAll([](Reopen& entry) {
        entry.mode &= ~static_cast<int>(std::ios_base::trunc);
        const int out = static_cast<int>(std::ios_base::out);
        if ((entry.mode & (out | static_cast<int>(std::ios_base::in))) == out)
            entry.mode |= static_cast<int>(std::ios_base::app);
        return entry.name.find(';') != std::string::npos;
    });
    mActive = false;
    reopenAll(streams);
}

} // namespace Tovra::Filesystem
