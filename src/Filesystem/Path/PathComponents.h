// A path inside a volume as a list of UCS-2 components, and the functions
// that split, join and combine such lists.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class PathComponents {
public:
    PathComponents() = default;
    PathComponents(std::initializer_list<std::u16string> components) : mComponents(components) {}

    std::size_t size() const noexcept { return mComponents.size(); }
    bool empty() const noexcept { return mComponents.empty(); }
    const std::u16string& operator[](std::size_t index) const { return mComponents[index]; }
    void push_back(std::u16string component) { mComponents.push_back(std::move(component)); }
    void pop_back() { mComponents.pop_back(); }
    void clear() noexcept { mComponents.clear(); }
    void replace(std::size_t index, std::u16string component);
    void remove(std::size_t index);

    auto begin() const noexcept { return mComponents.begin(); }
    auto end() const noexcept { return mComponents.end(); }

    bool operator==(const PathComponents& other) const = default;

private:
    std::vector<std::u16string> mComponents;
};

// The separators: backslash (the one written), then slash.
const std::u16string& pathSeparators();
// The backslash.
const std::u16string& pathSeparator();

PathComponents splitPath(const std::u16string& path);
// Empties the list first.
void splitPath(const std::u16string& path, PathComponents& components);

// With the given separator byte, else the backslash; the UNC marker is
// followed directly by the next component.
std::u16string joinPath(const PathComponents& components, std::optional<unsigned char> separator = std::nullopt);

// "." is skipped, ".." drops the last component (none on an empty list).
PathComponents combinePathComponents(const PathComponents& base, const PathComponents& relative);

// The list must not be empty; an index must be below the count.
std::u16string lastPathComponent(const PathComponents& components);
PathComponents parentPathComponents(const PathComponents& components);
PathComponents innerPathComponents(const PathComponents& components);
std::u16string pathComponentAt(const PathComponents& components, std::size_t index);

} // namespace Tovra::Filesystem
