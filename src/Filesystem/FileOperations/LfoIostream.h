// A standard character iostream over a logical stream, one character per
// call of the stream, with optional CR LF line-end translation.
#pragma once

#include "Filesystem/Lfo/LfoStream.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>

namespace Tovra::Filesystem {

template <class CharT>
class iostream_lfostreambuf;

template <>
class iostream_lfostreambuf<char> : public std::streambuf {
public:
    iostream_lfostreambuf() = default;
    iostream_lfostreambuf(std::shared_ptr<LfoStream> stream, bool translate);

    // Attaches the stream in place of the previous one.
    void open(std::shared_ptr<LfoStream> stream, bool translate);
    // Releases the stream; the translate flag stays.
    void close();
    bool isOpen() const noexcept { return static_cast<bool>(mStream); }
    // The CR and LF characters, widened through the stream's locale.
    void setLineEnds(char cr, char lf) noexcept
    {
        mCr = cr;
        mLf = lf;
    }

protected:
    int_type overflow(int_type c) override;
    int_type uflow() override;
    int_type underflow() override;
    int_type pbackfail(int_type c) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    int_type readOne();
    void clearPending() noexcept
    {
        mPutbackPending = false;
        mPositionPending = false;
    }

    bool mTranslate = false;
    std::shared_ptr<LfoStream> mStream;
    bool mPutbackPending = false;
    int_type mPutback = 0;
    bool mPositionPending = false;
    std::uint64_t mPendingPosition = 0;
    char mCr = '\r';
    char mLf = '\n';
};

template <class CharT>
class basic_lfo_iostream;

template <>
class basic_lfo_iostream<char> : public std::iostream {
public:
    basic_lfo_iostream(std::shared_ptr<LfoStream> stream, bool translate);
    ~basic_lfo_iostream() override;

    void open(std::shared_ptr<LfoStream> stream, bool translate);
    void close() { mBuffer.close(); }
    iostream_lfostreambuf<char>* rdbuf() noexcept { return &mBuffer; }

private:
    iostream_lfostreambuf<char> mBuffer;
};

using lfo_iostream = basic_lfo_iostream<char>;

} // namespace Tovra::Filesystem
