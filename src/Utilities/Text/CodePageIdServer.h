// The code pages in force: the system's ANSI and OEM code pages, the
// console's input and output code pages, and the OEM code page the program
// works with, which the setting "CodePageIdServer::systemOemCodePage" (the
// switch CP) can change.
#pragma once

#include <cstdint>

namespace Tovra::Utilities {

class CodePageIdServer {
public:
    virtual ~CodePageIdServer();
    // The setting, by default the system's OEM code page. A code page the
    // system does not have throws XDisplayableError (CODE_PAGE_NOT_SUPPORTED).
    virtual std::uint32_t systemOemCodePage() const = 0;
    virtual std::uint32_t oemCodePage() const = 0;
    virtual std::uint32_t consoleCodePage() const = 0;
    virtual std::uint32_t consoleOutputCodePage() const = 0;
    virtual std::uint32_t ansiCodePage() const = 0;
};

class CodePageIdServerWin32 : public CodePageIdServer {
public:
    CodePageIdServerWin32();
    ~CodePageIdServerWin32() override;

    std::uint32_t systemOemCodePage() const override;
    std::uint32_t oemCodePage() const override;
    std::uint32_t consoleCodePage() const override;
    std::uint32_t consoleOutputCodePage() const override;
    std::uint32_t ansiCodePage() const override;
};

// The process-wide server, made on first use; the exit manager destroys it
// when the program ends (a later call makes a new one).
CodePageIdServer& getCodePageIdServer();

} // namespace Tovra::Utilities
