#include "Filesystem/FileOperations/LfoIostream.h"

#include <locale>

namespace Tovra::Filesystem {

using Buffer = iostream_lfostreambuf<char>;

Buffer::iostream_lfostreambuf(std::shared_ptr<LfoStream> stream, bool translate)
    : mTranslate(translate), mStream(std::move(stream))
{
}

void Buffer::open(std::shared_ptr<LfoStream> stream, bool translate)
{
    mStream = std::move(stream);
    mTranslate = translate;
    clearPending();
}

void Buffer::close()
{
    mStream.reset();
    clearPending();
}

Buffer::int_type Buffer::overflow(int_type c)
{
    if (!mStream)
        return traits_type::eof();
    clearPending();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return 0;
    const char ch = traits_type::to_char_type(c);
    if (mTranslate && ch == mLf) {
        const char pair[2] = {mCr, mLf};
        if (mStream->write(pair, 2) != 2)
            return traits_type::eof();
        return c;
    }
    if (mStream->write(&ch, 1) != 1)
        return traits_type::eof();
    return c;
}

Buffer::int_type Buffer::readOne()
{
    char ch = 0;
    if (mStream->read(&ch, 1) != 1)
        return traits_type::eof();
    if (mTranslate && ch == mCr) {
        const std::int64_t mark = mStream->getPos();
        char next = 0;
        if (mStream->read(&next, 1) == 1 && next == mLf)
            return traits_type::to_int_type(mLf);
        mStream->setPos(mark);
    }
    return traits_type::to_int_type(ch);
}

Buffer::int_type Buffer::uflow()
{
    if (!mStream)
        return traits_type::eof();
    if (mPutbackPending) {
        mPutbackPending = false;
        return mPutback;
    }
    mPendingPosition = static_cast<std::uint64_t>(mStream->getPos());
    mPositionPending = true;
    return readOne();
}

Buffer::int_type Buffer::underflow()
{
    if (!mStream)
        return traits_type::eof();
    const std::int64_t mark = mStream->getPos();
    const int_type c = readOne();
    mStream->setPos(mark);
    return c;
}

Buffer::int_type Buffer::pbackfail(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        if (!mPositionPending || !mStream)
            return traits_type::eof();
        mStream->setPos(static_cast<std::int64_t>(mPendingPosition));
        mPositionPending = false;
        return 0;
    }
    mPositionPending = false;
    mPutback = c;
    mPutbackPending = true;
    return c;
}

Buffer::pos_type Buffer::seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which)
{
    clearPending();
    if (!mStream)
        return pos_type(off_type(-1));
    off_type target = offset;
    if (direction == std::ios_base::cur) {
        target = offset + mStream->getPos();
    } else if (direction == std::ios_base::end) {
        const std::int64_t length = mStream->getLength();
        if (length < offset)
            return pos_type(off_type(-1));
        target = length - offset;
    }
    return seekpos(pos_type(target), std::ios_base::in | std::ios_base::out);
}

Buffer::pos_type Buffer::seekpos(pos_type position, std::ios_base::openmode)
{
    clearPending();
    if (!mStream)
        return pos_type(off_type(-1));
    mStream->setPos(static_cast<std::int64_t>(off_type(position)));
    return pos_type(off_type(mStream->getPos()));
}

basic_lfo_iostream<char>::basic_lfo_iostream(std::shared_ptr<LfoStream> stream, bool translate)
    : std::iostream(nullptr), mBuffer(std::move(stream), translate)
{
    init(&mBuffer);
    const auto& facet = std::use_facet<std::ctype<char>>(getloc());
    mBuffer.setLineEnds(facet.widen('\r'), facet.widen('\n'));
}

basic_lfo_iostream<char>::~basic_lfo_iostream() = default;

void basic_lfo_iostream<char>::open(std::shared_ptr<LfoStream> stream, bool translate)
{
    mBuffer.open(std::move(stream), translate);
    clear();
}

} // namespace Tovra::Filesystem
