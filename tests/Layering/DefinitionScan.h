// Where the classes and free functions that headers declare are defined: a
// source tree read as text, each out-of-line member definition
// ("Class::member(") and each free function defined at namespace scope
// matched to the headers, among those its file includes, that declare it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Layering {

class DefinitionScan {
public:
    // The floor of a file (relative to the root, with '/'): the component it
    // lies in and its place there. A definition is placed above its header
    // when its floor is higher in the same component or its component is
    // higher. A component of -1 lies outside the order; a place of -1 has no
    // order inside its component.
    struct Floor {
        int component = -1;
        int place = 0;
    };
    using FloorOf = std::function<Floor(const std::string& path)>;

    // root: the folder the includes are written from (src/).
    DefinitionScan(std::filesystem::path root, FloorOf floorOf);

    // Every definition in a file above every header that declares it, as
    // "file:line: defines Name, declared in header".
    std::vector<std::string> definitionsAboveTheirHeaders() const;

    // Each definition matched to a header, with every header that declares
    // it among those its file reaches.
    struct Placed {
        std::string file;
        int line = 0;
        std::string name;
        std::vector<std::string> headers;
    };
    std::vector<Placed> definitions() const;

private:
    std::filesystem::path root_;
    FloorOf floorOf_;
};

} // namespace Layering
