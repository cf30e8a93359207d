// FAT names for the whole engine: long-name and 8.3 validity, the stored
// 11-byte form, OEM code-page conversion, basis names and ~n tails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Utilities {
class StringConverter;
}

namespace Tovra::Filesystem {

class FatNameHelper {
public:
    static constexpr std::size_t kStoredLength = 11;
    static constexpr std::size_t kMaxLongNameLength = 255;

    explicit FatNameHelper(std::shared_ptr<Utilities::StringConverter> converter);
    ~FatNameHelper();

    // Without leading spaces, trailing spaces and periods.
    std::u16string trimLongName(const std::u16string& name) const;
    // The first period, stepping over double-byte trail bytes; npos when none.
    std::size_t findShortNameDot(const std::string& shortName) const;
    bool isValidLongName(const std::u16string& name) const;
    bool isValidCanonicalLongName(const std::u16string& name) const;
    // dotted: a file or directory name (base, period, extension); else a label.
    bool isValidShortName(const std::string& shortName, bool dotted) const;
    std::u16string getUpperCaseLongName(const std::u16string& name) const;
    std::u16string getEquivalentLongName(const std::string& shortName) const;
    std::string getEquivalentShortName(const std::u16string& name, bool preserveCase, bool* lossy) const;
    // The narrow name when the long name is exactly a short name, else empty.
    std::string getNameIfShort(const std::u16string& name) const;
    // The 8.3 name that holds the name with the case flags of byte 12 (its
    // base or extension wholly in lower case); empty when it takes a long name.
    std::string getShortNameWithCase(const std::u16string& name, std::uint8_t& caseFlags) const;
    // The name of an 8.3 entry as shown: its base or extension lowered by the flags.
    static std::u16string applyCaseFlags(const std::u16string& shortName, std::uint8_t caseFlags);
    void convertShortNameToStorageFormat(const std::string& shortName, std::uint8_t* stored) const;
    std::string internalShortNameFromStorageFormat(const std::uint8_t* stored, bool dotted) const;
    // With validate, an invalid name is status 40 "Bad short name".
    std::string convertShortNameFromStorageFormat(const std::uint8_t* stored, bool dotted, bool validate) const;
    std::string convertLabelFromStorageFormat(const std::uint8_t* stored) const;
    std::string formBasisName(const std::u16string& longName, bool& needsTail) const;
    std::string formNameWithNumericTail(const std::string& shortName, unsigned long n) const;
    // Any name made valid: invalid runs become '_', then '#' and four hex
    // digits of the original's MD5.
    std::u16string getValidLongName(const std::u16string& name);

    Utilities::StringConverter& getStringConverter() const { return *converter_; }

private:
    bool isLeadByte(char byte) const;
    bool isInvalidLongNameUnit(char16_t unit) const;
    void reserveScratch(std::size_t bytes);

    std::shared_ptr<Utilities::StringConverter> converter_;
    std::u16string invalidLongNameChars_;
    std::u16string shortNameOnlyChars_;
    std::string invalidShortNameChars_;
    std::shared_ptr<std::uint8_t> scratchBuffer_;
    std::size_t scratchCapacity_ = 0;
};

} // namespace Tovra::Filesystem
