#include "Filesystem/Path/PathComponents.h"

namespace Tovra::Filesystem {

namespace {

const std::u16string kSeparators = u"\\/";
const std::u16string kSeparator = u"\\";
const std::u16string kUncMarker = u"\\\\";

bool isAddress(const std::u16string& path)
{
    std::u16string head = path.substr(0, 8);
    for (char16_t& unit : head) {
        if (unit >= u'A' && unit <= u'Z') {
            unit = static_cast<char16_t>(unit - u'A' + u'a');
        }
    }
    return head.starts_with(u"http://") || head.starts_with(u"https://");
}

} // namespace

void PathComponents::replace(std::size_t index, std::u16string component)
{
    if (index < mComponents.size()) {
        mComponents[index] = std::move(component);
    }
}

void PathComponents::remove(std::size_t index)
{
    if (index < mComponents.size()) {
        mComponents.erase(mComponents.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

const std::u16string& pathSeparators()
{
    return kSeparators;
}

const std::u16string& pathSeparator()
{
    return kSeparator;
}

PathComponents splitPath(const std::u16string& path)
{
    PathComponents components;
    splitPath(path, components);
    return components;
}

void splitPath(const std::u16string& path, PathComponents& components)
{
    components.clear();
    if (path.empty()) {
        return;
    }
    const bool address = isAddress(path);
    if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
        components.push_back(kUncMarker);
    }

    // The user-information region of an address: a colon from position 6
    // on that lies before the last '@'.
    bool userInfo = false;
    std::size_t colon = std::u16string::npos;
    std::size_t at = std::u16string::npos;
    if (address) {
        colon = path.find(u':', 6);
        at = path.rfind(u'@');
        userInfo = colon != std::u16string::npos && at != std::u16string::npos && colon < at;
    }

    std::size_t start = 0;
    std::size_t search = 0;
    while (true) {
        std::size_t sep = path.find_first_of(kSeparators, search);
        if (sep == std::u16string::npos) {
            if (start < path.size()) {
                components.push_back(path.substr(start));
            }
            return;
        }
        if (sep == start) {
            if (address) {
                components.push_back(std::u16string());
            }
            start = search = sep + 1;
            continue;
        }
        if (userInfo) {
            if (path[sep] == u'\\' && sep >= 6 && sep < colon) {
                search = sep + 1;
                continue;
            }
            if (sep > colon && sep < at) {
                sep = path.find_first_of(kSeparators, sep + 1);
                if (sep == std::u16string::npos) {
                    components.push_back(path.substr(start));
                    return;
                }
            }
        }
        components.push_back(path.substr(start, sep - start));
        start = search = sep + 1;
    }
}

std::u16string joinPath(const PathComponents& components, std::optional<unsigned char> separator)
{
    const char16_t sep = separator ? static_cast<char16_t>(*separator) : kSeparator[0];
    std::u16string text;
    bool first = true;
    for (const std::u16string& component : components) {
        if (!first && text != kUncMarker) {
            text += sep;
        }
        text += component;
        first = false;
    }
    return text;
}

PathComponents combinePathComponents(const PathComponents& base, const PathComponents& relative)
{
    PathComponents combined = base;
    for (const std::u16string& component : relative) {
        if (component == u".") {
            continue;
        }
        if (component == u"..") {
            if (!combined.empty()) {
                combined.pop_back();
            }
            continue;
        }
        combined.push_back(component);
    }
    return combined;
}

std::u16string lastPathComponent(const PathComponents& components)
{
    return components.empty() ? std::u16string() : components[components.size() - 1];
}

PathComponents parentPathComponents(const PathComponents& components)
{
    PathComponents parent = components;
    if (!parent.empty()) {
        parent.pop_back();
    }
    return parent;
}

PathComponents innerPathComponents(const PathComponents& components)
{
    PathComponents inner = components;
    inner.remove(0);
    return inner;
}

std::u16string pathComponentAt(const PathComponents& components, std::size_t index)
{
    return index < components.size() ? components[index] : std::u16string();
}

} // namespace Tovra::Filesystem
