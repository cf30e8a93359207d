/*
 * Opens byte streams by name. openFileStreamInternal tries the installed observer first, then the
 * console and null names, and last a C-runtime file, which goes through openProgramFile when the
 * name starts with a drive letter. The mode flags are turned into fopen text, and a missing file
 * is made in a separate step where that text alone would not make it. A file back end owns its
 * FILE handle and remembers the direction of its last transfer. The observer pointer and the list
 * of live stream buffers are process-wide state.
 */
#include "Core/Reports/FileStreamInternal.h"

#include "Core/ProgramFile.h"

#include <cerrno>
#include <cstdio>
#include <ios>
#include <iostream>

namespace Tovra::Core {

namespace {

// Set and cleared only by the observers' own constructor and destructor; it does not own the
// observer.
FileStreamInternalCharOpenObserver* g_observer = nullptr;

// Writes and flushes report success and reads report the end at once, so a caller needs no special
// case for the null name.
class NullFileStreamInternal : public FileStreamInternal<char> {
public:
    bool putChar(char) override { return true; }
    bool getChar(char&) override { return false; }
    bool flush() override { return true; }
    void seekPut(std::int64_t) override {}
    void seekGet(std::int64_t) override {}
    std::int64_t tellPut() override { return 0; }
    std::int64_t tellGet() override { return 0; }
    std::int64_t sizePut() override { return 0; }
    std::int64_t sizeGet() override { return 0; }
};

// Inherits the failing getChar and the zero positions, so the console can be written but not read
// through this stream.
class ConFileStreamInternal : public NullFileStreamInternal {
public:
    bool putChar(char c) override
    {
        std::cout.put(c);
        // A failed write is not reported here; it shows up in flush, which tests the bad bit of
        // std::cout.
        return true;
    }
    bool flush() override
    {
        std::cout.flush();
        return !std::cout.bad();
    }
};

// Reading and writing share the file position. The C runtime needs a seek
// between a read and a following write (and the reverse); the back end
// inserts one when the direction changes.
class FileFileStreamInternal : public FileStreamInternal<char> {
public:
    explicit FileFileStreamInternal(std::FILE* file) : file_(file) {}
    // The handle is owned from construction on and closed without a null test, so it must never be
    // null; openFileStreamInternal returns before this class is built when the open failed.
    ~FileFileStreamInternal() override { std::fclose(file_); }

    bool putChar(char c) override
    {
        turn(Direction::writing);
        return std::fwrite(&c, 1, 1, file_) == 1;
    }
    bool getChar(char& c) override
    {
        turn(Direction::reading);
        return std::fread(&c, 1, 1, file_) == 1;
    }
    bool flush() override { return std::fflush(file_) == 0; }
    void seekPut(std::int64_t position) override { seek(position); }
    void seekGet(std::int64_t position) override { seek(position); }
    std::int64_t tellPut() override { return ::ftello(file_); }
    std::int64_t tellGet() override { return ::ftello(file_); }
    std::int64_t sizePut() override
    {
        // The size is found by going to the end, so the position is saved first and restored
        // afterwards. Unwritten output counts too, because seeking flushes it.
        const off_t here = ::ftello(file_);
        if (::fseeko(file_, 0, SEEK_END) != 0)
            return 0;
        const off_t size = ::ftello(file_);
        ::fseeko(file_, here, SEEK_SET);
        // The seeks just made already satisfy the C runtime, so the next transfer may go either
        // way without another one.
        direction_ = Direction::none;
        return size;
    }
    std::int64_t sizeGet() override { return sizePut(); }

private:
    enum class Direction { none, reading, writing };

    void seek(std::int64_t position)
    {
        ::fseeko(file_, static_cast<off_t>(position), SEEK_SET);
        direction_ = Direction::none;
    }
    void turn(Direction wanted)
    {
        // Only a real change of direction costs a seek. Write, write, read seeks once, before the
        // read; a read straight after seekGet does not seek, since seek() has set the direction to
        // none.
        if (direction_ != Direction::none && direction_ != wanted)
            ::fseeko(file_, 0, SEEK_CUR);
        direction_ = wanted;
    }

    std::FILE* file_;
    Direction direction_ = Direction::none;
};

bool has(int mode, std::ios_base::openmode flag)
{
    return (mode & static_cast<int>(flag)) != 0;
}

// Writing modes make a missing file, as the file-access layer does; in with
// out and without app needs the file.
bool createsMissingFile(int mode)
{
    return has(mode, std::ios_base::app) || (has(mode, std::ios_base::out) && !has(mode, std::ios_base::in));
}

} // namespace

FileStreamInternalCharOpenObserver::FileStreamInternalCharOpenObserver()
{
    // A second observer built while the first lives stays uninstalled for good: it does not move
    // up when the first one is destroyed.
    if (g_observer == nullptr)
        g_observer = this;
}

FileStreamInternalCharOpenObserver::~FileStreamInternalCharOpenObserver()
{
    // An observer that was never installed must not clear the pointer of the one that is.
    if (g_observer == this)
        g_observer = nullptr;
}

FileStreamInternalCharOpenObserver* FileStreamInternalCharOpenObserver::installed()
{
    return g_observer;
}

std::string fileStreamModeText(int mode)
{
    const bool in = has(mode, std::ios_base::in);
    const bool out = has(mode, std::ios_base::out);
    const bool trunc = has(mode, std::ios_base::trunc);
    std::string text;
    // out without trunc gives "r+" even without in, because "w" would empty an existing file. So
    // out gives "r+", out with trunc gives "w", and in with out, trunc and binary gives "w+b".
    // Without out, trunc has no effect.
    if (out)
        text = in ? (trunc ? "w+" : "r+") : (trunc ? "w" : "r+");
    else if (has(mode, std::ios_base::app))
        text = "a+";
    else
        text = "r";
    if (has(mode, std::ios_base::binary))
        text += 'b';
    return text;
}

std::shared_ptr<FileStreamInternal<char>> openFileStreamInternal(const std::string& name, int mode)
{
    // Split at the first semicolon only: "a;b;c" opens "a" locally and offers "b;c" to the
    // observer. Without a semicolon both sides get the whole name.
    const std::size_t split = name.find(';');
    const std::string local = split == std::string::npos ? name : name.substr(0, split);
    const std::string observed = split == std::string::npos ? name : name.substr(split + 1);

    // The observer comes before the console and null tests, so it can take over those names as
    // well. When it declines, whatever it put in result is dropped.
    if (g_observer != nullptr) {
        std::shared_ptr<FileStreamInternal<char>> result;
        if (g_observer->open(observed, mode, result))
            return result;
    }
    if (isConsoleName(local))
        return std::make_shared<ConFileStreamInternal>();
    if (isNullName(local))
        return std::make_shared<NullFileStreamInternal>();
    // A drive path ("C:\\x") is a program file of the machine's drives.
    const bool drivePath = local.size() >= 2 && local[1] == ':' &&
                           ((local[0] >= 'A' && local[0] <= 'Z') || (local[0] >= 'a' && local[0] <= 'z'));
    // Used for the first attempt, for making the file and for the second attempt, so all three
    // reach the same file.
    const auto openLocal = [&](const char* text) {
        return drivePath ? openProgramFile(local, text) : std::fopen(local.c_str(), text);
    };
    const std::string text = fileStreamModeText(mode);
    std::FILE* file = openLocal(text.c_str());
    // "r+" makes no file; "a" makes one without touching what is there.
    if (file == nullptr && errno == ENOENT && createsMissingFile(mode)) {
        // The new file is closed and opened again with the wanted text, since a handle opened with
        // "a" would send every write to the end. With out alone on a missing file, "r+" fails with
        // ENOENT, "a" makes an empty file and the second "r+" succeeds at position 0.
        if (std::FILE* made = openLocal("a")) {
            std::fclose(made);
            file = openLocal(text.c_str());
        }
    }
    if (file == nullptr)
        return {};
    // The handle now belongs to the stream and is closed when the last shared pointer goes.
    return std::make_shared<FileFileStreamInternal>(file);
}

bool isConsoleName(const std::string& name)
{
    return name == "CON:" || name == "con:";
}

bool isNullName(const std::string& name)
{
    return name == "NUL:" || name == "nul:";
}

bool isConsoleOrNullName(const std::string& name)
{
    return isConsoleName(name) || isNullName(name);
}

// Never destroyed: streams held by other statics unregister at exit, after
// a static list would be gone.
std::vector<fileStream_streambuf*>& getLiveFileStreams()
{
    static auto* streams = new std::vector<fileStream_streambuf*>;
    return *streams;
}

} // namespace Tovra::Core
