// The core's buffered file streams: a stream buffer over an exchangeable
// back end chosen by name when it is opened (see FileStreamInternal.h), and
// listed while it lives so the file-access layer can move it between back
// ends.
#pragma once

#include "Core/Reports/FileStreamInternal.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace Tovra::Core {

class fileStream_streambuf : public std::streambuf {
public:
    fileStream_streambuf();
    ~fileStream_streambuf() override;
    fileStream_streambuf(const fileStream_streambuf&) = delete;
    fileStream_streambuf& operator=(const fileStream_streambuf&) = delete;

    // Opens the name through openFileStreamInternal; false when nothing
    // could be opened. mode: std::ios_base::openmode flags.
    bool open(const std::string& name, int mode);
    void close();
    bool isOpen() const noexcept { return static_cast<bool>(mBackEnd); }

    const std::string& getName() const noexcept { return mName; }
    int getMode() const noexcept { return mMode; }
    const std::shared_ptr<FileStreamInternal<char>>& getBackEnd() const noexcept { return mBackEnd; }
    // The hand-over: drops the back end (its file is closed), keeping the
    // name and mode; then takes a new one.
    void dropBackEnd();
    void setBackEnd(std::shared_ptr<FileStreamInternal<char>> backEnd, int mode);

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    int sync() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    std::shared_ptr<FileStreamInternal<char>> mBackEnd;
    std::string mName;
    int mMode = 0;
    char mGetCharacter = 0;
};

// An output and input stream over one fileStream_streambuf.
class fileStream : public std::iostream {
public:
    fileStream() : std::iostream(nullptr) { init(&mBuffer); }
    fileStream(const std::string& name, int mode) : fileStream() { open(name, mode); }

    bool open(const std::string& name, int mode)
    {
        const bool opened = mBuffer.open(name, mode);
        if (opened)
            clear();
        else
            setstate(std::ios_base::failbit);
        return opened;
    }
    void close() { mBuffer.close(); }
    bool is_open() const noexcept { return mBuffer.isOpen(); }
    fileStream_streambuf* rdbuf() noexcept { return &mBuffer; }

private:
    fileStream_streambuf mBuffer;
};

} // namespace Tovra::Core
