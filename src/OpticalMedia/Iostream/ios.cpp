#include "OpticalMedia/Iostream/ios.h"

namespace Iostream {

ios::~ios()
{
    if (mBuffer != nullptr)
        mBuffer->Release();
}

void ios::init(streambuf* buffer, int mode)
{
    if (buffer != nullptr)
        buffer->AddRef();
    if (mBuffer != nullptr)
        mBuffer->Release();
    mBuffer = buffer;
    mMode = static_cast<std::uint16_t>(mode);
    mState = buffer == nullptr ? kBadBit : 0;
    mClearedOnAttach = 0;
}

std::int32_t ios::width(std::int32_t value)
{
    const std::int32_t old = mWidth;
    mWidth = value;
    return old;
}

}
