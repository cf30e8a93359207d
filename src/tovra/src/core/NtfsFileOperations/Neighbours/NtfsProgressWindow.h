// The progress window of the legacy interface, which shows the file the
// file-operation manager works on. No such window is built yet: nothing is
// shown.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra {

class NtfsProgressWindow {
public:
    virtual ~NtfsProgressWindow();
    // The window's current file and its size.
    virtual void notifyFileClone(std::uint64_t number, const char* name);
};

NtfsProgressWindow& ntfsProgressWindow();
// Installs a window (tests); null puts the default back.
void setNtfsProgressWindow(std::shared_ptr<NtfsProgressWindow> window);

} // namespace Tovra
