// The upper-case form of every UTF-16 unit, as $UpCase holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class NTFSFilesystem;

class NTFSUpCaseTable {
public:
    static constexpr std::size_t kEntries = 0x10000;
    static constexpr std::size_t kBytes = 0x20000;

    NTFSUpCaseTable();
    virtual ~NTFSUpCaseTable();

    // $UpCase of the volume: read through the stream server, which is not
    // part of this engine yet (refused).
    bool detect(NTFSFilesystem* filesystem);
    // The built-in table.
    bool detectDefault();
    // Writes the built-in table as a new volume's $UpCase on its planned clusters.
    bool initialise(NTFSFilesystem* filesystem);
    // From the bytes of an $UpCase stream of 0x20000 or 0x20001 bytes.
    bool load(const std::uint8_t* bytes, std::size_t length);

    std::u16string convertToUpper(const std::u16string& text) const;
    std::uint16_t operator[](std::uint16_t unit) const { return upCaseData_.empty() ? unit : upCaseData_[unit]; }
    std::uint16_t getUpperCase(std::uint16_t unit) const { return (*this)[unit]; }
    bool isLoaded() const { return !upCaseData_.empty(); }

    // The built-in table's 0x20000 bytes, as written to a new $UpCase.
    static std::vector<std::uint8_t> defaultTableBytes();

private:
    std::vector<std::uint16_t> upCaseData_;
};

} // namespace Tovra::Filesystem
