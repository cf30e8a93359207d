// The input box's text read and set as a decimal number.
#include "tovra/src/core/controls/InputBox.h"

#include <sstream>
#include <string>

namespace Tovra {

std::int64_t InputBox::GetNumber() const
{
    std::istringstream in(text_);
    std::int64_t value = 0;
    in >> value;
    if (in.fail() || in.peek() != std::char_traits<char>::eof())
        return 0;
    return value;
}

bool InputBox::SetNumber(std::int64_t value, bool redraw)
{
    return SetText(std::to_string(value).c_str(), redraw);
}

bool InputBox::SetUnsignedNumber(std::uint64_t value, bool redraw)
{
    return SetText(std::to_string(value).c_str(), redraw);
}

} // namespace Tovra
