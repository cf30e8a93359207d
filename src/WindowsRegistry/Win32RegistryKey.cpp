#include "WindowsRegistry/Win32RegistryKey.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Platform/Error.h"
#include "Platform/Library.h"
#include "Platform/RegistryValues.h"
#include "Utilities/Text/StringConverter.h"
#include "WindowsRegistry/RegistryValue.h"
#include "WindowsRegistry/XRegistryError.h"

#include <algorithm>

namespace Tovra::WindowsRegistry {

namespace {

constexpr const char* kClassName = "Win32RegistryKeyA";
constexpr REGSAM kReadRights = 0x20019;
constexpr REGSAM kWriteRights = 0x2001F;
constexpr REGSAM kAllRights = 0xF003F;
constexpr REGSAM kReadControl = 0x20000;
constexpr REGSAM kWriteDacOwner = 0xC0000;
constexpr DWORD kSecurityInformation = 7;
constexpr DWORD kInvalidName = 123;
constexpr DWORD kNoSystemResources = 1450;
constexpr std::size_t kLargestValueName = 16383;

Core::SourceLocation here(int line)
{
    return Core::SourceLocation("src/WindowsRegistry/Win32RegistryKey", line);
}

// A second handle on the same key for its security descriptor.
class SecondHandle {
public:
    SecondHandle(HKEY key, REGSAM rights)
    {
        checkWin32RegistryResult(RegOpenKeyExA(key, nullptr, 0, rights, &handle_), here(__LINE__));
    }
    ~SecondHandle() { RegCloseKey(handle_); }
    SecondHandle(const SecondHandle&) = delete;
    SecondHandle& operator=(const SecondHandle&) = delete;
    HKEY get() const { return handle_; }

private:
    HKEY handle_ = nullptr;
};

} // namespace

void checkWin32RegistryResult(LSTATUS result, const Core::SourceLocation& location)
{
    if (result == 0)
        return;
    const auto code = static_cast<std::uint32_t>(result);
    const std::int32_t kind = code == ERROR_FILE_NOT_FOUND  ? 1
                              : code == ERROR_ACCESS_DENIED ? 6
                              : code == kInvalidName        ? 5
                                                            : 10;
    throw XRegistryError(location, std::make_shared<Core::ErrorWin32>(code), kind);
}

Win32RegistryKeyA::Win32RegistryKeyA(HKEY handle, std::uint32_t viewFlags, StringConverterRef converter)
    : MbcsRegistryKey(converter), handle_(handle), viewFlags_(viewFlags), converter_(std::move(converter))
{
}

Win32RegistryKeyA::~Win32RegistryKeyA()
{
    RegCloseKey(handle_);
}

RegistryKeyRef Win32RegistryKeyA::getChildKeyA(const std::string& name, bool readOnly)
{
    Core::TraceScope trace(kClassName, "getChildKeyA");
    HKEY child = nullptr;
    const LSTATUS result =
        RegOpenKeyExA(handle_, name.c_str(), 0, (readOnly ? kReadRights : kWriteRights) | viewFlags_, &child);
    // Any key that does not open, for lack of rights too, is no key.
    if (result != 0 || child == nullptr)
        return {};
    return std::make_shared<Win32RegistryKeyA>(child, viewFlags_, converter_);
}

RegistryKeyRef Win32RegistryKeyA::createChildKeyA(const std::string& name, const void* descriptor, std::uint32_t,
                                                  const std::optional<std::string>& className, bool* existed)
{
    Core::TraceScope trace(kClassName, "createChildKeyA");
    infoValid_ = false;
    struct {
        DWORD length;
        const void* descriptor;
        BOOL inherit;
    } attributes{24, descriptor, 0};
    std::string classText = className.value_or("");
    HKEY child = nullptr;
    DWORD disposition = 0;
    checkWin32RegistryResult(RegCreateKeyExA(handle_, name.c_str(), 0, className ? classText.data() : nullptr, 0,
                                             kAllRights | viewFlags_, &attributes, &child, &disposition),
                             here(__LINE__));
    if (existed != nullptr)
        *existed = disposition == 2;
    return std::make_shared<Win32RegistryKeyA>(child, viewFlags_, converter_);
}

void Win32RegistryKeyA::deleteChildKeyA(const std::string& name)
{
    Core::TraceScope trace(kClassName, "deleteChildKeyA");
    infoValid_ = false;
    // The call that deletes in the key's own registry view, where the system has it.
    using DeleteKeyEx = LSTATUS (*)(HKEY, LPCSTR, REGSAM, DWORD);
    HMODULE advapi = LoadLibraryA("ADVAPI32.DLL");
    const auto deleteKeyEx =
        advapi != nullptr ? reinterpret_cast<DeleteKeyEx>(GetProcAddress(advapi, "RegDeleteKeyExA")) : nullptr;
    const LSTATUS result = deleteKeyEx != nullptr ? deleteKeyEx(handle_, name.c_str(), viewFlags_, 0)
                                                  : RegDeleteKeyA(handle_, name.c_str());
    if (advapi != nullptr)
        FreeLibrary(advapi);
    checkWin32RegistryResult(result, here(__LINE__));
}

bool Win32RegistryKeyA::getValueA(const std::string& name, RegistryValue& value)
{
    Core::TraceScope trace(kClassName, "getValueA");
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS result = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        size = static_cast<DWORD>(value.getCapacity());
        result = RegQueryValueExA(handle_, name.c_str(), nullptr, &type, value.getBuffer(), &size);
        if (static_cast<DWORD>(result) != ERROR_MORE_DATA)
            break;
        value.increaseCapacity(size);
    }
    if (static_cast<DWORD>(result) == ERROR_FILE_NOT_FOUND)
        return false;
    checkWin32RegistryResult(result, here(__LINE__));
    value.set(size, type, false);
    return true;
}

void Win32RegistryKeyA::setValueA(const std::string& name, RegistryValue& value)
{
    Core::TraceScope trace(kClassName, "setValueA");
    infoValid_ = false;
    std::uint64_t length = 0;
    const std::uint8_t* data = value.getMbcsData(converter_, length);
    checkWin32RegistryResult(
        RegSetValueExA(handle_, name.c_str(), 0, value.getType(), data, static_cast<DWORD>(length)), here(__LINE__));
}

void Win32RegistryKeyA::deleteValueA(const std::string& name)
{
    Core::TraceScope trace(kClassName, "deleteValueA");
    infoValid_ = false;
    checkWin32RegistryResult(RegDeleteValueA(handle_, name.c_str()), here(__LINE__));
}

std::uint32_t Win32RegistryKeyA::getSecurityDescriptorLength()
{
    DWORD length = 0;
    checkWin32RegistryResult(RegQueryInfoKeyA(handle_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, &length, nullptr),
                             here(__LINE__));
    return length;
}

std::uint32_t Win32RegistryKeyA::getSecurityDescriptor(void* buffer, std::uint32_t bufferLength)
{
    const SecondHandle second(handle_, kReadControl | viewFlags_);
    DWORD length = bufferLength;
    checkWin32RegistryResult(RegGetKeySecurity(second.get(), kSecurityInformation, buffer, &length), here(__LINE__));
    return length;
}

void Win32RegistryKeyA::setSecurityDescriptor(const void* descriptor, std::uint32_t)
{
    const SecondHandle second(handle_, kWriteDacOwner | viewFlags_);
    checkWin32RegistryResult(RegSetKeySecurity(second.get(), kSecurityInformation, const_cast<void*>(descriptor)),
                             here(__LINE__));
}

std::u16string Win32RegistryKeyA::getClassName()
{
    DWORD length = 0;
    const LSTATUS result = RegQueryInfoKeyA(handle_, nullptr, &length, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    if (static_cast<DWORD>(result) != ERROR_MORE_DATA)
        checkWin32RegistryResult(result, here(__LINE__));
    if (length == 0)
        return {};
    std::string text(length + 1, '\0');
    DWORD room = length + 1;
    checkWin32RegistryResult(RegQueryInfoKeyA(handle_, text.data(), &room, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr),
                             here(__LINE__));
    text.resize(room);
    return toUcs2(text);
}

void Win32RegistryKeyA::refreshInfo()
{
    if (infoValid_)
        return;
    DWORD keys = 0;
    DWORD keyLength = 0;
    DWORD values = 0;
    DWORD valueName = 0;
    DWORD valueData = 0;
    checkWin32RegistryResult(RegQueryInfoKeyA(handle_, nullptr, nullptr, nullptr, &keys, &keyLength, nullptr, &values,
                                              &valueName, &valueData, nullptr, nullptr),
                             here(__LINE__));
    info_ = {keys, keyLength, values, valueName, valueData};
    names_.assign(std::max<std::size_t>({2048, std::size_t{keyLength} + 1, std::size_t{valueName} + 1}), '\0');
    infoValid_ = true;
}

RegistryKeyInfo Win32RegistryKeyA::queryInfo()
{
    infoValid_ = false;
    refreshInfo();
    return info_;
}

std::uint64_t Win32RegistryKeyA::getChildKeyCount()
{
    return queryInfo().childKeyCount;
}

std::uint64_t Win32RegistryKeyA::getValueCount()
{
    return queryInfo().valueCount;
}

std::string Win32RegistryKeyA::nameOf(DWORD length) const
{
    std::string name(names_.data(), std::min<std::size_t>(length, names_.size()));
    if (!name.empty() && name.back() == '\0')
        name.pop_back();
    return name;
}

RegistryKeyRef Win32RegistryKeyA::getChildKeyByIndexA(std::uint64_t index, bool readOnly, std::string& name)
{
    Core::TraceScope trace(kClassName, "getChildKeyByIndexA");
    refreshInfo();
    for (;;) {
        DWORD length = static_cast<DWORD>(names_.size());
        const LSTATUS result = RegEnumKeyExA(handle_, static_cast<DWORD>(index), names_.data(), &length, nullptr,
                                             nullptr, nullptr, nullptr);
        const auto code = static_cast<DWORD>(result);
        if (code == ERROR_MORE_DATA) {
            if (names_.size() >= 256)
                return {};
            names_.assign(names_.size() * 2, '\0');
            continue;
        }
        if (code == ERROR_NO_MORE_ITEMS || code == kNoSystemResources)
            return {};
        checkWin32RegistryResult(result, here(__LINE__));
        name = nameOf(length);
        return getChildKeyA(name, readOnly);
    }
}

bool Win32RegistryKeyA::getValueByIndexA(std::uint64_t index, RegistryValue& value, std::string& name)
{
    Core::TraceScope trace(kClassName, "getValueByIndexA");
    refreshInfo();
    for (;;) {
        DWORD length = static_cast<DWORD>(names_.size());
        const LSTATUS result = RegEnumValueA(handle_, static_cast<DWORD>(index), names_.data(), &length, nullptr,
                                             nullptr, nullptr, nullptr);
        const auto code = static_cast<DWORD>(result);
        if (code == ERROR_MORE_DATA) {
            if (names_.size() > kLargestValueName)
                return false;
            names_.assign(names_.size() * 2, '\0');
            continue;
        }
        if (code == ERROR_NO_MORE_ITEMS)
            return false;
        checkWin32RegistryResult(result, here(__LINE__));
        name = nameOf(length);
        return getValueA(name, value);
    }
}

} // namespace Tovra::WindowsRegistry
