#include "tovra/src/core/TracePrinters/Neighbours/WindowTitle.h"

#include "tovra/src/core/LegacyRunFlags.h"

#include <cstdio>

namespace Tovra {

std::string& legacyWindowTitle()
{
    static std::string title = "Tovra";
    return title;
}

void showInWindowTitle(const char* text)
{
    std::string& title = legacyWindowTitle();
    const std::size_t bracket = title.find('[');
    if (bracket == std::string::npos)
        title += " [";
    else
        title.resize(bracket + 1);
    title += text;
    title += ']';
    if (!legacyRunFlags().blind)
        std::printf("%s\n", text);
}

} // namespace Tovra
