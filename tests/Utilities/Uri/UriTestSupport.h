// Helpers for the URI grammar tests: parse a text and print a tree.
#pragma once

#include "Core/Ucs2.h"
#include "Utilities/Uri/UriAst.h"
#include "Utilities/Uri/UriException.h"
#include "Utilities/Uri/UriLexer.h"
#include "Utilities/Uri/UriParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace UriTest {

using namespace Tovra::Utilities;

inline std::string utf8(const std::u16string& text)
{
    return Tovra::ExtLib::ucs2ToUtf8(text);
}

// Leaves as Type'text'; inner nodes as Type(left, right), with 'text' after
// the type only when it is not the type's display string.
inline std::string dump(const UriAstPtr& node)
{
    if (!node)
        return "-";
    std::u16string input;
    UriLexer names(input);
    const std::u16string typeName = names.tokenString(node->getType());
    std::string out = utf8(typeName);
    const UriAstPtr left = node->getLeft();
    const UriAstPtr right = node->getRight();
    if (!left && !right)
        return out + "'" + utf8(node->getText()) + "'";
    if (node->getText() != typeName)
        out += "'" + utf8(node->getText()) + "'";
    out += "(" + dump(left);
    if (right)
        out += ", " + dump(right);
    return out + ")";
}

struct UriOutcome {
    UriAstPtr tree;
    std::uint64_t readPosition = 0;
    std::optional<UriException> error;
};

// Runs parseUri (or parse) over a copy of the text; the lexer, the parser
// and the text are gone when the tree is returned.
inline UriOutcome runParser(const std::u16string& text, bool whole)
{
    UriOutcome outcome;
    const std::u16string input = text;
    UriLexer lexer(input);
    UriParser parser(lexer);
    try {
        outcome.tree = whole ? parser.parse() : parser.parseUri();
    } catch (const UriException& e) {
        outcome.error = e;
    }
    outcome.readPosition = lexer.getReadPosition();
    return outcome;
}

} // namespace UriTest
