// Recursive-descent parser of URIs:
//   uri            := expression Path | DriveLetterSpec Path
//   expression     := "<" nameValueList ">"
//   nameValueList  := pair | pair "," nameValueList
//   pair           := Name "=" value
//   value          := StringLiteral | expression | Number   (value context)
// Every syntax error is thrown as a UriException; no partial tree is returned.
#pragma once

#include "Utilities/Uri/UriAst.h"
#include "Utilities/Uri/UriLexer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::Utilities {

class UriParser {
public:
    // Levels of nesting accepted: each expression is one level, however many
    // pairs its list holds. Deeper input throws UriErrorKind::NestingTooDeep.
    static constexpr std::size_t kMaxNestingDepth = 100;

    explicit UriParser(UriLexer& lexer) noexcept : lexer_(lexer) {}
    UriParser(const UriParser&) = delete;
    UriParser& operator=(const UriParser&) = delete;

    // A URI and then the end of the input.
    UriAstPtr parse();
    // A URI; what follows it is not looked at, and the lexer's read position
    // is left just after the path.
    UriAstPtr parseUri();
    // Each returns an empty reference when the rule does not apply at the
    // current token.
    UriAstPtr parseExpression();
    UriAstPtr parseNameValueList();
    UriAstPtr parseNameValuePair();
    UriAstPtr parseValue();
    UriAstPtr parseNumberToken();

    // Consumes the next token when it has the type, else throws.
    void expect(std::int32_t type);
    std::u16string joinTokenTexts(std::size_t count);
    // One of the nine attribute names, in any case.
    static bool isValidName(const std::u16string& text);

private:
    class DepthGuard;

    UriAstPtr makeNode(std::int32_t type);
    UriAstPtr makeLeaf(std::int32_t type, const std::u16string& text);

    UriLexer& lexer_;
    std::size_t depth_ = 0;
};

} // namespace Tovra::Utilities
