#include "tovra/src/core/network/PathNames/PathNames.h"

namespace Tovra {

bool isNotShortName(std::u16string_view path)
{
    const std::size_t cut = path.find_last_of(u"\\:");
    const std::u16string_view name = cut == std::u16string_view::npos ? path : path.substr(cut + 1);
    if (name.find(u' ') != std::u16string_view::npos)
        return true;
    const std::size_t dot = name.find(u'.');
    if (dot == std::u16string_view::npos)
        return name.size() > 8;
    if (dot == 0 || name.find(u'.', dot + 1) != std::u16string_view::npos)
        return true;
    return dot > 8 || name.size() - dot - 1 > 3;
}

void replacePathSeparators(char* text, char separator)
{
    if (text == nullptr)
        return;
    for (; *text != '\0'; ++text)
        if (*text == '\\' || *text == '/')
            *text = separator;
}

} // namespace Tovra
