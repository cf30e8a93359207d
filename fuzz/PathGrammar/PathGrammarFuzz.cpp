// The path grammar over arbitrary path texts: the breakdown, the identifier
// tests and the removal of user information.
#include "Filesystem/PathGrammar/PathGrammar.h"

#include "Core/Ucs2.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Runs each path function once on the same text, as bytes for breakPath and as UCS-2 for the
// identifier tests. The results are dropped, so only a crash or an escaping exception counts as a
// failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    using namespace Tovra::Filesystem;
    // Built with an explicit length, so zero bytes inside the input stay in the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    PathBreakdown breakdown;
    (void)breakPath(text, breakdown);
    const std::u16string wide = Tovra::ExtLib::utf8StringToUcs2(text);
    std::uint32_t disk = 0;
    std::int64_t partition = 0;
    (void)isValidIdentifier(wide, &disk, &partition, true);
    (void)isFingerprintIdentifier(wide, true);
    (void)isMatchDiskIdentifier(wide);
    (void)getLfoIdentifierDiskNumber(wide);
    std::u16string inner;
    (void)getIdentifierInnerPath(wide, inner);
    // stripUrlUserInfo edits its argument in place, so it gets a copy.
    std::u16string stripped = wide;
    stripUrlUserInfo(stripped);
    return 0;
}
