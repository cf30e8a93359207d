// Back ends of the core's file streams, chosen by name: the console
// ("CON:"), a sink that swallows everything ("NUL:") and a C-runtime file
// for any other name. One process-wide open observer may take a name over
// first; the live stream buffers are listed so they can be reopened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Core {

// A byte-at-a-time stream with positions.
template <typename CharT>
class FileStreamInternal {
public:
    virtual ~FileStreamInternal() = default;
    virtual bool putChar(CharT c) = 0;
    // False at the end or on failure.
    virtual bool getChar(CharT& c) = 0;
    virtual bool flush() = 0;
    virtual void seekPut(std::int64_t position) = 0;
    virtual void seekGet(std::int64_t position) = 0;
    virtual std::int64_t tellPut() = 0;
    virtual std::int64_t tellGet() = 0;
    virtual std::int64_t sizePut() = 0;
    virtual std::int64_t sizeGet() = 0;
};

// The first observer constructed is installed until it is destroyed; later
// ones are not installed while it lives.
class FileStreamInternalCharOpenObserver {
public:
    FileStreamInternalCharOpenObserver();
    FileStreamInternalCharOpenObserver(const FileStreamInternalCharOpenObserver&) = delete;
    FileStreamInternalCharOpenObserver& operator=(const FileStreamInternalCharOpenObserver&) = delete;
    virtual ~FileStreamInternalCharOpenObserver();

    // True when the observer opened name and set result.
    virtual bool open(const std::string& name, int mode, std::shared_ptr<FileStreamInternal<char>>& result) = 0;

    static FileStreamInternalCharOpenObserver* installed();
};

// mode: std::ios_base::openmode flags (in, out, app, trunc, binary). A name
// "local;observed" offers "observed" to the observer and opens "local"
// otherwise. Empty when nothing could be opened (errno tells why).
std::shared_ptr<FileStreamInternal<char>> openFileStreamInternal(const std::string& name, int mode);

// The fopen mode text for the open-mode flags.
std::string fileStreamModeText(int mode);

// Exactly "CON:" and "con:".
bool isConsoleName(const std::string& name);
// Exactly "NUL:" and "nul:".
bool isNullName(const std::string& name);
bool isConsoleOrNullName(const std::string& name);

class fileStream_streambuf;

// The live stream buffers in construction order; each adds itself when it
// is built and removes itself (first matching entry) when it is destroyed.
std::vector<fileStream_streambuf*>& getLiveFileStreams();

} // namespace Tovra::Core
