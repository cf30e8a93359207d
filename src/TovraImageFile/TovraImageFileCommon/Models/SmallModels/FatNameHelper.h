// FAT short (8.3) and long name rules over a string converter for the
// volume's code page.
#pragma once

#include <memory>
#include <string>

namespace Tovra::Utilities {
class StringConverter;
}

namespace Tovra {

class FatNameHelper {
public:
    static constexpr std::size_t kMaxLongNameLength = 255;

    explicit FatNameHelper(std::shared_ptr<Utilities::StringConverter> converter);

    // A base of 1 to 8 and an extension of 0 to 3 characters of the code
    // page, upper case, no blank, none of the characters FAT forbids in short
    // names; "." and ".." too. A first byte of 0xE5 is allowed (stored as 0x05).
    bool isValidShortName(const std::u16string& name) const;
    // 1 to 255 units, no control character, none of \ / : * ? " < > |, not
    // ending in a blank or a dot (besides "." and "..").
    bool isValidLongName(const std::u16string& name) const;
    // A long name that cannot be stored as its short name alone.
    bool needsLongName(const std::u16string& name) const;
    // The 11 bytes of a directory entry's name field: base padded to 8,
    // extension padded to 3; empty when the name is no valid short name.
    std::string toShortNameField(const std::u16string& name) const;
    // The dotted form of an 11-byte name field (trailing blanks dropped).
    std::u16string fromShortNameField(const std::string& field) const;

private:
    bool splitShortName(const std::u16string& name, std::string& base, std::string& extension) const;

    std::shared_ptr<Utilities::StringConverter> mpConverter;
};

} // namespace Tovra
