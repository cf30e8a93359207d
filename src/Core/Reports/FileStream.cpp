#include "Core/Reports/FileStream.h"

#include <algorithm>

namespace Tovra::Core {

fileStream_streambuf::fileStream_streambuf()
{
    getLiveFileStreams().push_back(this);
}

fileStream_streambuf::~fileStream_streambuf()
{
    auto& live = getLiveFileStreams();
    auto found = std::find(live.begin(), live.end(), this);
    if (found != live.end())
        live.erase(found);
}

bool fileStream_streambuf::open(const std::string& name, int mode)
{
    close();
    mName = name;
    mMode = mode;
    mBackEnd = openFileStreamInternal(name, mode);
    if (!mBackEnd)
        return false;
    // Appending starts at the end whatever the back end's own mode.
    if ((mode & static_cast<int>(std::ios_base::app)) != 0) {
        const std::int64_t end = mBackEnd->sizePut();
        mBackEnd->seekPut(end);
        mBackEnd->seekGet(end);
    }
    return true;
}

void fileStream_streambuf::close()
{
    if (mBackEnd)
        mBackEnd->flush();
    mBackEnd.reset();
    setg(nullptr, nullptr, nullptr);
}

void fileStream_streambuf::dropBackEnd()
{
    close();
}

void fileStream_streambuf::setBackEnd(std::shared_ptr<FileStreamInternal<char>> backEnd, int mode)
{
    setg(nullptr, nullptr, nullptr);
    mBackEnd = std::move(backEnd);
    mMode = mode;
}

fileStream_streambuf::int_type fileStream_streambuf::overflow(int_type c)
{
    if (!mBackEnd)
        return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    if (gptr() != nullptr) {
        // A character read ahead is given back before writing over it.
        mBackEnd->seekPut(mBackEnd->tellGet() - (egptr() - gptr()));
        setg(nullptr, nullptr, nullptr);
    }
    return mBackEnd->putChar(traits_type::to_char_type(c)) ? c : traits_type::eof();
}

fileStream_streambuf::int_type fileStream_streambuf::underflow()
{
    if (!mBackEnd)
        return traits_type::eof();
    if (!mBackEnd->getChar(mGetCharacter))
        return traits_type::eof();
    setg(&mGetCharacter, &mGetCharacter, &mGetCharacter + 1);
    return traits_type::to_int_type(mGetCharacter);
}

int fileStream_streambuf::sync()
{
    return mBackEnd && mBackEnd->flush() ? 0 : -1;
}

fileStream_streambuf::pos_type fileStream_streambuf::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                             std::ios_base::openmode which)
{
    if (!mBackEnd)
        return pos_type(off_type(-1));
    const std::int64_t pending = gptr() != nullptr ? egptr() - gptr() : 0;
    std::int64_t target = offset;
    if (direction == std::ios_base::cur)
        target = mBackEnd->tellGet() - pending + offset;
    else if (direction == std::ios_base::end)
        target = mBackEnd->sizeGet() + offset;
    return seekpos(pos_type(off_type(target)), which);
}

fileStream_streambuf::pos_type fileStream_streambuf::seekpos(pos_type position, std::ios_base::openmode which)
{
    if (!mBackEnd || off_type(position) < 0)
        return pos_type(off_type(-1));
    setg(nullptr, nullptr, nullptr);
    const auto target = static_cast<std::int64_t>(off_type(position));
    if ((which & std::ios_base::out) != 0)
        mBackEnd->seekPut(target);
    if ((which & std::ios_base::in) != 0)
        mBackEnd->seekGet(target);
    return position;
}

} // namespace Tovra::Core
