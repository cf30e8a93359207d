#include "Win32/FileVersion/FileVersionInfo.h"

#include "Core/Trace.h"
#include "Platform/FileVersion.h"

#include <cstdio>
#include <cstring>

namespace Tovra::Win32 {

namespace {

const char* const kClassName = "FileVersionInfo";
const char* const kImpClassName = "FileVersionInfo::ImpVersionInformation";

// Field indexes of VS_FIXEDFILEINFO.
enum Fixed : std::size_t {
    kFileVersionMS = 2,
    kFileVersionLS = 3,
    kProductVersionMS = 4,
    kProductVersionLS = 5,
    kFileFlagsMask = 6,
    kFileFlags = 7,
    kFileOS = 8,
    kFileType = 9,
    kFileSubtype = 10,
    kFileDateMS = 11,
    kFileDateLS = 12,
};

} // namespace

std::shared_ptr<FileVersionInfo> FileVersionInfo::make(const std::u16string& path)
{
    Core::TraceScope scope(kClassName, "make");
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) {
        return {};
    }
    std::shared_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]());
    if (!GetFileVersionInfoW(path.c_str(), 0, size, buffer.get())) {
        return {};
    }
    return std::make_shared<FileVersionInfo>(buffer, size);
}

FileVersionInfo::FileVersionInfo(std::shared_ptr<std::uint8_t[]> buffer, std::size_t size)
    : imp_(std::make_shared<ImpVersionInformation>(std::move(buffer), size))
{
    Core::TraceScope scope(kClassName, "constructor");
}

FileVersionInfo::~FileVersionInfo()
{
    Core::TraceScope scope(kClassName, "deconstructor");
}

std::uint16_t FileVersionInfo::getFileMajorVersion() const
{
    Core::TraceScope scope(kClassName, "getFileMajorVersion");
    return static_cast<std::uint16_t>(imp_->getFileMajorVersion() >> 16);
}

std::uint16_t FileVersionInfo::getFileMinorVersion() const
{
    Core::TraceScope scope(kClassName, "getFileMinorVersion");
    return static_cast<std::uint16_t>(imp_->getFileMajorVersion() & 0xFFFF);
}

std::uint16_t FileVersionInfo::getBuildNumber() const
{
    Core::TraceScope scope(kClassName, "getBuildNumber");
    return static_cast<std::uint16_t>(imp_->getBuildNumber() >> 16);
}

std::uint16_t FileVersionInfo::getProductMajorVersion() const
{
    Core::TraceScope scope(kClassName, "getProductMajorVersion");
    return static_cast<std::uint16_t>(imp_->getProductMajorVersion() >> 16);
}

std::uint16_t FileVersionInfo::getProductMinorVersion() const
{
    Core::TraceScope scope(kClassName, "getProductMinorVersion");
    return static_cast<std::uint16_t>(imp_->getProductMajorVersion() & 0xFFFF);
}

std::uint64_t FileVersionInfo::getFileCreationDate() const
{
    Core::TraceScope scope(kClassName, "getFileCreationDate");
    return imp_->getFileCreationDate();
}

std::uint32_t FileVersionInfo::operatingSystem() const
{
    Core::TraceScope scope(kClassName, "operatingSystem");
    return imp_->operatingSystem();
}

void FileVersionInfo::fileType(std::uint32_t& type, std::uint32_t& subtype) const
{
    Core::TraceScope scope(kClassName, "fileType");
    imp_->fileType(type, subtype);
}

bool FileVersionInfo::compiledWithDebugInformation() const
{
    Core::TraceScope scope(kClassName, "compiledWithDebugInformation");
    return imp_->checkFlags(VS_FF_DEBUG);
}

bool FileVersionInfo::preReleaseBuild() const
{
    Core::TraceScope scope(kClassName, "preReleaseBuild");
    return imp_->checkFlags(VS_FF_PRERELEASE);
}

bool FileVersionInfo::fileIsPatched() const
{
    Core::TraceScope scope(kClassName, "fileIsPatched");
    return imp_->checkFlags(VS_FF_PATCHED);
}

bool FileVersionInfo::privateBuild() const
{
    Core::TraceScope scope(kClassName, "privateBuild");
    return imp_->checkFlags(VS_FF_PRIVATEBUILD);
}

bool FileVersionInfo::specialBuild() const
{
    Core::TraceScope scope(kClassName, "specialBuild");
    return imp_->checkFlags(VS_FF_SPECIALBUILD);
}

const std::uint16_t* FileVersionInfo::getTranslationArray(std::uint32_t& count) const
{
    Core::TraceScope scope(kClassName, "getTranslationArray");
    return imp_->getTranslationArray(count);
}

bool FileVersionInfo::getTranslationString(std::uint32_t index, const std::u16string& name,
                                           std::u16string& out) const
{
    Core::TraceScope scope(kClassName, "getTranslationString");
    return imp_->getTranslationString(index, name, out);
}

#define TOVRA_VERSION_STRING(method, valueName)                                        \
    bool FileVersionInfo::method(std::uint32_t index, std::u16string& out) const       \
    {                                                                                  \
        Core::TraceScope scope(kClassName, #method);                                   \
        return imp_->getTranslationString(index, valueName, out);                      \
    }

TOVRA_VERSION_STRING(getCommentsString, u"Comments")
TOVRA_VERSION_STRING(getCompanyNameString, u"CompanyName")
TOVRA_VERSION_STRING(getFileDescriptionString, u"FileDescription")
TOVRA_VERSION_STRING(getFileVersionString, u"FileVersion")
TOVRA_VERSION_STRING(getInternalNameString, u"InternalName")
TOVRA_VERSION_STRING(getLegalCopyrightString, u"LegalCopyright")
TOVRA_VERSION_STRING(getLegalTrademarksString, u"LegalTrademarks")
TOVRA_VERSION_STRING(getOriginalFilenameString, u"OriginalFilename")
TOVRA_VERSION_STRING(getPrivateBuildString, u"PrivateBuild")
TOVRA_VERSION_STRING(getProductNameString, u"ProductName")
TOVRA_VERSION_STRING(getProductVersionString, u"ProductVersion")
TOVRA_VERSION_STRING(getSpecialBuildString, u"SpecialBuild")

#undef TOVRA_VERSION_STRING

FileVersionInfo::ImpVersionInformation::ImpVersionInformation(std::shared_ptr<std::uint8_t[]> buffer,
                                                              std::size_t size)
    : buffer_(std::move(buffer)), size_(size)
{
    Core::TraceScope scope(kImpClassName, "constructor");
    const void* value = nullptr;
    std::uint32_t length = 0;
    if (verQueryValue(u"\\", value, length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        fixed_ = static_cast<const std::uint8_t*>(value);
    }
    if (verQueryValue(u"\\VarFileInfo\\Translation", value, length)) {
        translations_ = static_cast<const std::uint16_t*>(value);
        translationCount_ = length / 4;
    }
}

FileVersionInfo::ImpVersionInformation::~ImpVersionInformation()
{
    Core::TraceScope scope(kImpClassName, "destructor");
}

std::uint32_t FileVersionInfo::ImpVersionInformation::fixedField(std::size_t index) const
{
    if (fixed_ == nullptr) {
        return 0;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, fixed_ + 4 * index, sizeof value);
    return value;
}

std::uint32_t FileVersionInfo::ImpVersionInformation::getFileMajorVersion() const
{
    Core::TraceScope scope(kImpClassName, "getFileMajorVersion");
    return fixedField(kFileVersionMS);
}

std::uint32_t FileVersionInfo::ImpVersionInformation::getFileMinorVersion() const
{
    Core::TraceScope scope(kImpClassName, "getFileMinorVersion");
    return fixedField(kFileVersionLS);
}

std::uint32_t FileVersionInfo::ImpVersionInformation::getBuildNumber() const
{
    Core::TraceScope scope(kImpClassName, "getBuildNumber");
    return fixedField(kFileVersionLS);
}

std::uint32_t FileVersionInfo::ImpVersionInformation::getProductMajorVersion() const
{
    Core::TraceScope scope(kImpClassName, "getProductMajorVersion");
    return fixedField(kProductVersionMS);
}

std::uint32_t FileVersionInfo::ImpVersionInformation::getProductMinorVersion() const
{
    Core::TraceScope scope(kImpClassName, "getProductMinorVersion");
    return fixedField(kProductVersionLS);
}

std::uint64_t FileVersionInfo::ImpVersionInformation::getFileCreationDate() const
{
    Core::TraceScope scope(kImpClassName, "getFileCreationDate");
    return (static_cast<std::uint64_t>(fixedField(kFileDateMS)) << 32) | fixedField(kFileDateLS);
}

std::uint32_t FileVersionInfo::ImpVersionInformation::operatingSystem() const
{
    Core::TraceScope scope(kImpClassName, "operatingSystem");
    return fixedField(kFileOS);
}

void FileVersionInfo::ImpVersionInformation::fileType(std::uint32_t& type, std::uint32_t& subtype) const
{
    Core::TraceScope scope(kImpClassName, "fileType");
    type = fixedField(kFileType);
    subtype = fixedField(kFileSubtype);
}

bool FileVersionInfo::ImpVersionInformation::checkFlags(std::uint32_t mask) const
{
    Core::TraceScope scope(kImpClassName, "checkFlags");
    return (mask & fixedField(kFileFlagsMask)) != 0 && (mask & fixedField(kFileFlags)) != 0;
}

const std::uint16_t* FileVersionInfo::ImpVersionInformation::getTranslationArray(std::uint32_t& count) const
{
    Core::TraceScope scope(kImpClassName, "getTranslationArray");
    count = translationCount_;
    return translations_;
}

bool FileVersionInfo::ImpVersionInformation::getTranslationEntry(const std::uint16_t* pair,
                                                                 const std::u16string& name, const void*& value,
                                                                 std::uint32_t& length) const
{
    Core::TraceScope scope(kImpClassName, "getTranslationEntry");
    if (pair == nullptr) {
        return false;
    }
    char code[9];
    std::snprintf(code, sizeof code, "%04x%04x", pair[0], pair[1]);
    std::u16string key = u"\\StringFileInfo\\";
    for (const char* c = code; *c != 0; ++c) {
        key += static_cast<char16_t>(*c);
    }
    key += u'\\';
    key += name;
    return verQueryValue(key, value, length);
}

bool FileVersionInfo::ImpVersionInformation::getTranslationEntry(std::uint32_t index, const std::u16string& name,
                                                                 const void*& value, std::uint32_t& length) const
{
    Core::TraceScope scope(kImpClassName, "getTranslationEntry");
    if (index >= translationCount_) {
        return false;
    }
    return getTranslationEntry(translations_ + 2 * index, name, value, length);
}

bool FileVersionInfo::ImpVersionInformation::getTranslationString(std::uint32_t index, const std::u16string& name,
                                                                  std::u16string& out) const
{
    Core::TraceScope scope(kImpClassName, "getTranslationString");
    const void* value = nullptr;
    std::uint32_t length = 0;
    if (!getTranslationEntry(index, name, value, length)) {
        return false;
    }
    const auto* text = static_cast<const char16_t*>(value);
    std::size_t n = 0;
    while (n < length && text[n] != 0) {
        ++n;
    }
    out.assign(text, n);
    return true;
}

bool FileVersionInfo::ImpVersionInformation::verQueryValue(const std::u16string& subBlock, const void*& value,
                                                           std::uint32_t& length) const
{
    Core::TraceScope scope(kImpClassName, "verQueryValue");
    if (!buffer_ || size_ < 6) {
        return false;
    }
    // The tree must lie inside the buffer.
    std::uint16_t rootLength = 0;
    std::memcpy(&rootLength, buffer_.get(), sizeof rootLength);
    if (rootLength > size_) {
        return false;
    }
    LPVOID found = nullptr;
    UINT foundLength = 0;
    if (!VerQueryValueW(buffer_.get(), subBlock.c_str(), &found, &foundLength)) {
        return false;
    }
    value = found;
    length = foundLength;
    return true;
}

} // namespace Tovra::Win32
