#include "Platform/FileVersion.h"

#include "Platform/Error.h"
#include "Platform/Machine.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

char16_t lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool equalNoCase(const std::u16string& a, const char16_t* b, std::size_t bLength)
{
    if (a.size() != bLength)
        return false;
    for (std::size_t i = 0; i < bLength; ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::size_t align4(std::size_t offset)
{
    return (offset + 3) & ~std::size_t{3};
}

// One node of the tree: {length, value length, type, key, value, children}.
struct Node {
    const std::uint8_t* base;
    std::size_t length;
    std::size_t valueLength;
    bool text;
    const char16_t* key;
    std::size_t keyLength;
    std::size_t valueOffset;
    std::size_t childrenOffset;
};

bool parse(const std::uint8_t* base, std::size_t limit, Node& node)
{
    if (limit < 6)
        return false;
    WORD words[3];
    std::memcpy(words, base, sizeof words);
    node.base = base;
    node.length = words[0];
    node.valueLength = words[1];
    node.text = words[2] == 1;
    if (node.length < 6 || node.length > limit)
        return false;
    node.key = reinterpret_cast<const char16_t*>(base + 6);
    std::size_t k = 0;
    while (6 + 2 * (k + 1) <= node.length && node.key[k] != 0)
        ++k;
    if (6 + 2 * (k + 1) > node.length)
        return false;
    node.keyLength = k;
    node.valueOffset = align4(6 + 2 * (k + 1));
    const std::size_t valueBytes = node.text ? node.valueLength * 2 : node.valueLength;
    if (node.valueOffset + valueBytes > node.length)
        return false;
    node.childrenOffset = align4(node.valueOffset + valueBytes);
    return true;
}

bool child(const Node& parent, const std::u16string& name, Node& found)
{
    std::size_t offset = parent.childrenOffset;
    while (offset + 6 <= parent.length) {
        Node node;
        if (!parse(parent.base + offset, parent.length - offset, node))
            return false;
        if (equalNoCase(name, node.key, node.keyLength)) {
            found = node;
            return true;
        }
        offset = align4(offset + node.length);
    }
    return false;
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle)
{
    if (handle != nullptr)
        *handle = 0;
    std::u16string name = fileName != nullptr ? std::u16string(fileName) : std::u16string();
    auto path = Tovra::Platform::Machine::current()->hostPathFor(name);
    struct stat info{};
    if (!path || ::stat(path->c_str(), &info) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD, LPVOID)
{
    DWORD handle = 0;
    GetFileVersionInfoSizeW(fileName, &handle);
    return FALSE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length)
{
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr)
        return FALSE;
    Node node;
    if (!parse(static_cast<const std::uint8_t*>(block), 0xFFFF, node))
        return FALSE;
    const std::u16string path(subBlock);
    std::size_t at = 0;
    while (at < path.size()) {
        while (at < path.size() && path[at] == u'\\')
            ++at;
        if (at >= path.size())
            break;
        const std::size_t end = path.find(u'\\', at);
        const std::u16string name = path.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
        Node next;
        if (!child(node, name, next))
            return FALSE;
        node = next;
        at = end == std::u16string::npos ? path.size() : end;
    }
    if (node.valueLength == 0)
        return FALSE;
    *buffer = const_cast<std::uint8_t*>(node.base + node.valueOffset);
    *length = static_cast<UINT>(node.valueLength);
    return TRUE;
}
