// Conversion between one Windows code page and UCS-2, the code-page
// validity test, and the code pages in force (Utilities/Text/CodePageIdServer.h).
#pragma once

#include "Utilities/Text/CodePageIdServer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Utilities {

class StringConverter {
public:
    StringConverter() = default;
    StringConverter(const StringConverter&) = delete;
    StringConverter& operator=(const StringConverter&) = delete;
    virtual ~StringConverter();

    // 0 stands for the system's ANSI code page.
    virtual std::uint32_t getCodePage() const = 0;
    // Bytes the code page does not define become U+FFFD; `unused` is not
    // looked at. When lossy is given it tells whether that happened.
    virtual std::u16string toUcs2(const std::string& text, char16_t unused = 0, bool* lossy = nullptr) = 0;
    // Units the code page cannot hold become `replacement`, or the system's
    // default character when it is 0. When lossy is given it tells whether
    // that happened.
    virtual std::string fromUcs2(const std::u16string& text, char replacement = 0, bool* lossy = nullptr) = 0;
    virtual bool isLeadByte(std::uint8_t byte) const = 0;
};

// Over the platform's MultiByteToWideChar / WideCharToMultiByte. Keeps
// scratch buffers: one converter is not for two callers at once. Before
// Windows 2000 the system may not say that it used the default character:
// there the lossy flag is checked by converting the result back.
class StringConverterWin32 : public StringConverter {
public:
    explicit StringConverterWin32(std::uint32_t codePage = 0);
    ~StringConverterWin32() override;

    std::uint32_t getCodePage() const override { return codePage_; }
    std::u16string toUcs2(const std::string& text, char16_t unused = 0, bool* lossy = nullptr) override;
    std::string fromUcs2(const std::u16string& text, char replacement = 0, bool* lossy = nullptr) override;
    bool isLeadByte(std::uint8_t byte) const override;

private:
    std::uint32_t codePage_;
    bool windows2000OrLater_;
    std::unique_ptr<char16_t[]> units_;
    std::size_t unitCapacity_ = 0;
    std::unique_ptr<char[]> bytes_;
    std::size_t byteCapacity_ = 0;
};

// Always succeeds; a code page the system does not know gives a converter
// whose conversions produce nothing.
std::shared_ptr<StringConverter> makeStringConverter(std::int32_t codePage);

bool isValidCodePage(std::uint32_t codePage);

} // namespace Tovra::Utilities
