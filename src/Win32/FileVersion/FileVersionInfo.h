// The version resource of a file: fixed version numbers and flags, and the
// texts of its string tables per translation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Win32 {

class FileVersionInfo {
public:
    class ImpVersionInformation;

    // Empty when the file has no version resource or it cannot be read.
    static std::shared_ptr<FileVersionInfo> make(const std::u16string& path);

    // Takes a filled version-resource buffer.
    FileVersionInfo(std::shared_ptr<std::uint8_t[]> buffer, std::size_t size);
    virtual ~FileVersionInfo();

    std::uint16_t getFileMajorVersion() const;
    std::uint16_t getFileMinorVersion() const;
    std::uint16_t getBuildNumber() const;
    std::uint16_t getProductMajorVersion() const;
    std::uint16_t getProductMinorVersion() const;
    std::uint64_t getFileCreationDate() const;
    std::uint32_t operatingSystem() const;
    void fileType(std::uint32_t& type, std::uint32_t& subtype) const;
    bool compiledWithDebugInformation() const;
    bool preReleaseBuild() const;
    bool fileIsPatched() const;
    bool privateBuild() const;
    bool specialBuild() const;

    // Pairs {language id, code page}.
    const std::uint16_t* getTranslationArray(std::uint32_t& count) const;
    bool getTranslationString(std::uint32_t index, const std::u16string& name, std::u16string& out) const;

    bool getCommentsString(std::uint32_t index, std::u16string& out) const;
    bool getCompanyNameString(std::uint32_t index, std::u16string& out) const;
    bool getFileDescriptionString(std::uint32_t index, std::u16string& out) const;
    bool getFileVersionString(std::uint32_t index, std::u16string& out) const;
    bool getInternalNameString(std::uint32_t index, std::u16string& out) const;
    bool getLegalCopyrightString(std::uint32_t index, std::u16string& out) const;
    bool getLegalTrademarksString(std::uint32_t index, std::u16string& out) const;
    bool getOriginalFilenameString(std::uint32_t index, std::u16string& out) const;
    bool getPrivateBuildString(std::uint32_t index, std::u16string& out) const;
    bool getProductNameString(std::uint32_t index, std::u16string& out) const;
    bool getProductVersionString(std::uint32_t index, std::u16string& out) const;
    bool getSpecialBuildString(std::uint32_t index, std::u16string& out) const;

private:
    std::shared_ptr<ImpVersionInformation> imp_;
};

class FileVersionInfo::ImpVersionInformation {
public:
    ImpVersionInformation(std::shared_ptr<std::uint8_t[]> buffer, std::size_t size);
    ~ImpVersionInformation();

    std::uint32_t getFileMajorVersion() const;   // file version MS
    std::uint32_t getFileMinorVersion() const;   // file version LS
    std::uint32_t getBuildNumber() const;        // file version LS
    std::uint32_t getProductMajorVersion() const; // product version MS
    std::uint32_t getProductMinorVersion() const; // product version LS
    std::uint64_t getFileCreationDate() const;
    std::uint32_t operatingSystem() const;
    void fileType(std::uint32_t& type, std::uint32_t& subtype) const;
    // The mask is declared valid and set.
    bool checkFlags(std::uint32_t mask) const;

    const std::uint16_t* getTranslationArray(std::uint32_t& count) const;
    bool getTranslationEntry(const std::uint16_t* pair, const std::u16string& name, const void*& value,
                             std::uint32_t& length) const;
    bool getTranslationEntry(std::uint32_t index, const std::u16string& name, const void*& value,
                             std::uint32_t& length) const;
    bool getTranslationString(std::uint32_t index, const std::u16string& name, std::u16string& out) const;
    bool verQueryValue(const std::u16string& subBlock, const void*& value, std::uint32_t& length) const;

private:
    // Fields of the fixed information, 0 when it is missing.
    std::uint32_t fixedField(std::size_t index) const;

    std::shared_ptr<std::uint8_t[]> buffer_;
    std::size_t size_;
    const std::uint16_t* translations_ = nullptr;
    std::uint32_t translationCount_ = 0;
    const std::uint8_t* fixed_ = nullptr;
};

} // namespace Tovra::Win32
