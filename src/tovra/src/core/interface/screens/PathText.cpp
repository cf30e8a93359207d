#include "tovra/src/core/interface/screens/PathText.h"

namespace Tovra {

namespace {

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool inClasses(char c, unsigned classes)
{
    return ((classes & kPathSeparators) && isSeparator(c)) || ((classes & kPathColon) && c == ':') ||
           ((classes & kPathDot) && c == '.') || ((classes & kPathWildcards) && (c == '*' || c == '?'));
}

const char* findLast(const char* text, unsigned classes)
{
    if (text == nullptr)
        return nullptr;
    const char* found = nullptr;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        if ((classes & kPathStopAtBlank) && isBlank(*p))
            return p;
        if (inClasses(*p, classes))
            found = p;
    }
    return found != nullptr ? found : p;
}

const char* findFirst(const char* text, unsigned classes)
{
    if (text == nullptr)
        return nullptr;
    const char* p = text;
    while (*p != '\0' && !inClasses(*p, classes) && !((classes & kPathStopAtBlank) && isBlank(*p)))
        ++p;
    return p;
}

std::size_t nextSeparator(const std::string& text, std::size_t from)
{
    while (from < text.size() && !isSeparator(text[from]))
        ++from;
    return from;
}

// One "." or ".." component resolved; false when there is none left.
bool simplifyOnce(std::string& text, std::size_t start)
{
    std::size_t previous = std::string::npos;
    std::size_t separator = nextSeparator(text, start);
    while (separator < text.size()) {
        const std::size_t end = nextSeparator(text, separator + 1);
        const std::string_view component(text.data() + separator + 1, end - separator - 1);
        if (component == "." && end < text.size()) {
            text.erase(separator, 2);
            return true;
        }
        if (component == "..") {
            const std::size_t from = previous == std::string::npos ? start : previous;
            text.erase(from, separator + 3 - from);
            return true;
        }
        previous = separator;
        separator = end;
    }
    return false;
}

// The slash form from start: "../" with the component before it, then
// "./", then doubled slashes.
void simplifySlashes(std::string& text, std::size_t start)
{
    auto componentAt = [&](std::size_t p) { return p == start || isSeparator(text[p - 1]); };
    // text[start] is the first backslash, so no component begins there.
    for (std::size_t p = text.find("../", start); p != std::string::npos; p = text.find("../", start)) {
        while (p != std::string::npos && !componentAt(p))
            p = text.find("../", p + 1);
        if (p == std::string::npos)
            break;
        std::size_t from = p;
        if (p > start + 1) {
            from = text.find_last_of("\\/", p - 2);
            from = from == std::string::npos || from < start ? start + 1 : from + 1;
        }
        text.erase(from, p + 3 - from);
    }
    for (std::size_t p = text.find("./", start); p != std::string::npos; p = text.find("./", p)) {
        if (componentAt(p))
            text.erase(p, 2);
        else
            ++p;
    }
    for (std::size_t p = text.find("//", start); p != std::string::npos; p = text.find("//", p))
        text.erase(p, 1);
}

} // namespace

const char* PathFindLastDelimiter(const char* text, unsigned classes)
{
    return findLast(text, classes);
}

char* PathFindLastDelimiter(char* text, unsigned classes)
{
    return const_cast<char*>(findLast(text, classes));
}

const char* PathFindFirstDelimiter(const char* text, unsigned classes)
{
    return findFirst(text, classes);
}

char* PathFindFirstDelimiter(char* text, unsigned classes)
{
    return const_cast<char*>(findFirst(text, classes));
}

void ensureTrailingBackslash(std::string& text)
{
    if (text.empty() || !isSeparator(text.back()))
        text += '\\';
}

bool isUncPath(std::string_view text)
{
    return text.size() >= 2 && text[0] == '\\' && text[1] == '\\';
}

std::size_t uncPathRootLength(std::string_view text)
{
    if (!isUncPath(text))
        return 0;
    std::size_t p = 2;
    while (p < text.size() && !isSeparator(text[p]))
        ++p;
    if (p == text.size())
        return p;
    while (p < text.size() && isSeparator(text[p]))
        ++p;
    while (p < text.size() && !isSeparator(text[p]))
        ++p;
    return p;
}

void removeTrailingFileName(std::string& text, bool& endsWithDelimiter)
{
    endsWithDelimiter = false;
    if (isUncPath(text) && uncPathRootLength(text) == text.size())
        ensureTrailingBackslash(text);
    const std::size_t last = text.find_last_of("\\/");
    if (last == std::string::npos)
        return;
    endsWithDelimiter = last + 1 == text.size();
    text.erase(last);
}

void SimplifyPath(std::string& text)
{
    std::size_t start = 0;
    if (isUncPath(text)) {
        start = uncPathRootLength(text);
        if (start == 0)
            return;
    } else {
        start = text.find('\\');
        if (start == std::string::npos)
            return;
        if (text.find('/', start) != std::string::npos && text.find('\\', start + 1) == std::string::npos) {
            simplifySlashes(text, start);
            return;
        }
    }
    while (simplifyOnce(text, start)) {
    }
}

std::string& currentFileMask()
{
    static std::string mask = "*.TOV";
    return mask;
}

void addDefaultExtension(std::string& text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find('.', colon) != std::string::npos)
        return;
    const std::string& mask = currentFileMask();
    text += mask.empty() || mask.front() != '*' ? mask : mask.substr(1);
}

void removeBlanksFromName(std::string& text)
{
    const std::size_t last = text.rfind('\\');
    const std::size_t from = last == std::string::npos ? 0 : last + 1;
    std::size_t out = from;
    for (std::size_t in = from; in < text.size(); ++in)
        if (text[in] != ' ')
            text[out++] = text[in];
    text.resize(out);
}

void completeTypedName(std::string& name, std::string_view currentDirectory)
{
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 32 || c == '"' || c == '<' || c == '>' || c == '|') {
            name.clear();
            return;
        }
    }
    if (name.empty() || currentDirectory.empty() || (name.size() >= 2 && name[1] == ':') || name[0] == '@')
        return;
    if (name[0] == '\\') {
        name.insert(0, currentDirectory.substr(0, 2));
        return;
    }
    std::string prefix(currentDirectory);
    ensureTrailingBackslash(prefix);
    name.insert(0, prefix);
}

} // namespace Tovra
