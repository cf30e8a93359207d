#include "tovra/src/core/base/SecretMask.h"

#include "tovra/src/core/base/MessageIds/CloneMessages.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <strings.h>

namespace Tovra {

namespace {

constexpr const char* kMask = "*****";

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isSchemeChar(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '+' || c == '-' || c == '.';
}

// Where the host part of a URL ends: at a slash, a blank, a quote or a bracket.
bool endsAuthority(char c)
{
    return c == '/' || isBlank(c) || c == '"' || c == '\'' || c == '<' || c == '>';
}

// Replaces "user:password" between "scheme://" (or "scheme:\\") and the last
// '@' in front of the host. A scheme needs two characters at least, so a
// drive letter ("D:\") is never taken for one.
std::string maskUrlUserInfo(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1)) {
        if (colon < copied)
            continue;
        std::size_t schemeStart = colon;
        while (schemeStart > copied && isSchemeChar(text[schemeStart - 1]))
            --schemeStart;
        while (schemeStart < colon && !std::isalpha(static_cast<unsigned char>(text[schemeStart])))
            ++schemeStart;
        if (colon - schemeStart < 2)
            continue;
        std::size_t start = colon + 1;
        if (start >= text.size() || !isSeparator(text[start]))
            continue;
        ++start;
        if (start < text.size() && isSeparator(text[start]))
            ++start;
        std::size_t end = start;
        while (end < text.size() && !endsAuthority(text[end]))
            ++end;
        const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
        if (at == std::string::npos || at < start || at >= end)
            continue;
        result.append(text, copied, start - copied);
        if (at > start)
            result += kMask;
        copied = at;
        colon = at;
    }
    result.append(text, copied, std::string::npos);
    return result;
}

std::string lowerCase(const std::string& text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// A switch word ("-name..." or "/name..." whose name holds no further slash)
// that names a password.
bool isPasswordSwitch(const std::string& word)
{
    if (word.size() < 2 || (word[0] != '-' && word[0] != '/'))
        return false;
    const std::size_t equals = word.find('=');
    const std::size_t nameEnd = equals == std::string::npos ? word.size() : equals;
    for (std::size_t i = 1; i < nameEnd; ++i) {
        if (isSeparator(word[i]))
            return false;
    }
    const std::string lower = lowerCase(word);
    return lower.find("pwd") != std::string::npos || lower.find("passw") != std::string::npos;
}

// The length of the program's own usage text of a password switch that
// stands at pos, ended by a blank or the end of the text
// ("-PWD(=password(10 characters maximum))" in a usage error); 0 when none
// does. It names no secret and is shown as it is.
std::size_t programUsageTextAt(const std::string& text, std::size_t pos)
{
    static const struct {
        const char* name;
        const char* usage;
    } kUsageTexts[] = {
        {"-PWD", CloneMessages::kUsagePassword.text},
    };
    for (const auto& row : kUsageTexts) {
        const std::size_t nameLength = std::strlen(row.name);
        const std::size_t usageLength = std::strlen(row.usage);
        if (text.compare(pos, nameLength, row.name) != 0
            || text.compare(pos + nameLength, usageLength, row.usage) != 0)
            continue;
        const std::size_t end = pos + nameLength + usageLength;
        if (end == text.size() || isBlank(text[end]))
            return end - pos;
    }
    return 0;
}

std::string maskPasswordSwitches(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (isBlank(text[pos])) {
            result += text[pos++];
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        // Opening quotes or brackets stay in front of the switch.
        std::size_t wordStart = pos;
        while (wordStart < end && (text[wordStart] == '"' || text[wordStart] == '\'' || text[wordStart] == '('
                                   || text[wordStart] == '[' || text[wordStart] == '<'))
            ++wordStart;
        if (const std::size_t usage = programUsageTextAt(text, wordStart)) {
            result.append(text, pos, wordStart + usage - pos);
            pos = wordStart + usage;
            continue;
        }
        const std::string word = text.substr(wordStart, end - wordStart);
        result.append(text, pos, wordStart - pos);
        if (isPasswordSwitch(word)) {
            const std::size_t equals = word.find('=');
            if (equals == std::string::npos)
                result += kMask;
            else
                result.append(word, 0, equals + 1).append(kMask);
        } else {
            result += word;
        }
        pos = end;
    }
    return result;
}

} // namespace

std::string maskSecrets(const std::string& text)
{
    return maskPasswordSwitches(maskUrlUserInfo(text));
}

std::string displayImageName(const std::string& name)
{
    std::size_t scheme = std::string::npos;
    if (strncasecmp(name.c_str(), "http://", 7) == 0)
        scheme = 7;
    else if (strncasecmp(name.c_str(), "https://", 8) == 0)
        scheme = 8;
    if (scheme == std::string::npos)
        return name;
    std::string out = name;
    const std::size_t hostEnd = out.find_first_of("/?#", scheme);
    const std::size_t at = out.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
    if (at != std::string::npos && at >= scheme && (hostEnd == std::string::npos || at < hostEnd))
        out.erase(scheme, at + 1 - scheme);
    return out;
}

} // namespace Tovra
