// The path texts of the file requester over arbitrary text: delimiters of
// every class, UNC roots, simplification, trailing names, extensions,
// blanks and typed names. None may read past the text, and each keeps its
// promise on the length.
#include "tovra/src/core/interface/screens/PathText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra;
    if (size > 2 * kMaxPathText)
        return 0;
    // The first byte picks the classes; the text ends at a zero.
    const unsigned classes = size > 0 ? data[0] & 31u : 0;
    std::string text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    text = text.c_str();

    const char* last = PathFindLastDelimiter(text.c_str(), classes);
    const char* first = PathFindFirstDelimiter(text.c_str(), classes);
    if (last < text.c_str() || last > text.c_str() + text.size() || first < text.c_str() || first > last)
        std::abort();

    const std::size_t root = uncPathRootLength(text);
    if (root > text.size() || (root != 0) != isUncPath(text))
        std::abort();

    std::string simplified = text;
    SimplifyPath(simplified);
    if (simplified.size() > text.size())
        std::abort();
    std::string again = simplified;
    SimplifyPath(again);
    if (again.size() > simplified.size())
        std::abort();

    std::string cut = text;
    bool ends = false;
    removeTrailingFileName(cut, ends);
    if (cut.size() > text.size())
        std::abort();

    std::string extended = text;
    addDefaultExtension(extended);
    if (extended.size() > text.size() + currentFileMask().size())
        std::abort();

    std::string blanks = text;
    removeBlanksFromName(blanks);
    if (blanks.size() > text.size())
        std::abort();

    std::string typed = text;
    completeTypedName(typed, "D:\\images");
    if (typed.size() > text.size() + 10)
        std::abort();
    return 0;
}
