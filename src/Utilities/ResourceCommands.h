// The message resources' commands that the "EXPORTSTRINGS" and "ADDRES"
// switches run; the resource manager carries them out.
#pragma once

#include <string>

namespace Tovra::Utilities {

class ResourceCommands {
public:
    virtual ~ResourceCommands() = default;

    // Writes every message of the registered tables as a .po template.
    virtual bool exportPo(const std::string& fileName) = 0;
    // Writes "<executable>.out.exe": the executable with the file inserted as
    // resource block.
    virtual bool addResources(const std::string& fileName) = 0;
    // What the last command that failed could not do, with the system's words.
    virtual std::string lastFailure() const = 0;
};

} // namespace Tovra::Utilities
