#include "WindowsRegistry/RegistryKey.h"

#include "Utilities/Text/StringConverter.h"

namespace Tovra::WindowsRegistry {

RegistryKey::~RegistryKey() = default;

std::u16string Ucs2RegistryKey::toUcs2(const std::string& text) const
{
    return converter_->toUcs2(text, u'\uFFFD');
}

std::string Ucs2RegistryKey::fromUcs2(const std::u16string& text) const
{
    return converter_->fromUcs2(text, 0);
}

RegistryKeyRef Ucs2RegistryKey::getChildKeyA(const std::string& name, bool readOnly)
{
    return getChildKey(toUcs2(name), readOnly);
}

RegistryKeyRef Ucs2RegistryKey::createChildKeyA(const std::string& name, const void* descriptor,
                                                std::uint32_t descriptorLength,
                                                const std::optional<std::string>& className, bool* existed)
{
    std::optional<std::u16string> wide;
    if (className)
        wide = toUcs2(*className);
    return createChildKey(toUcs2(name), descriptor, descriptorLength, wide, existed);
}

void Ucs2RegistryKey::deleteChildKeyA(const std::string& name)
{
    deleteChildKey(toUcs2(name));
}

bool Ucs2RegistryKey::getValueA(const std::string& name, RegistryValue& value)
{
    return getValue(toUcs2(name), value);
}

void Ucs2RegistryKey::setValueA(const std::string& name, RegistryValue& value)
{
    setValue(toUcs2(name), value);
}

void Ucs2RegistryKey::deleteValueA(const std::string& name)
{
    deleteValue(toUcs2(name));
}

RegistryKeyRef Ucs2RegistryKey::getChildKeyByIndexA(std::uint64_t index, bool readOnly, std::string& name)
{
    std::u16string wide;
    RegistryKeyRef key = getChildKeyByIndex(index, readOnly, wide);
    if (key)
        name = fromUcs2(wide);
    return key;
}

bool Ucs2RegistryKey::getValueByIndexA(std::uint64_t index, RegistryValue& value, std::string& name)
{
    std::u16string wide;
    const bool found = getValueByIndex(index, value, wide);
    if (found)
        name = fromUcs2(wide);
    return found;
}

std::u16string MbcsRegistryKey::toUcs2(const std::string& text) const
{
    return converter_->toUcs2(text, u'\uFFFD');
}

std::string MbcsRegistryKey::fromUcs2(const std::u16string& text) const
{
    return converter_->fromUcs2(text, 0);
}

RegistryKeyRef MbcsRegistryKey::getChildKey(const std::u16string& name, bool readOnly)
{
    return getChildKeyA(fromUcs2(name), readOnly);
}

RegistryKeyRef MbcsRegistryKey::createChildKey(const std::u16string& name, const void* descriptor,
                                               std::uint32_t descriptorLength,
                                               const std::optional<std::u16string>& className, bool* existed)
{
    std::optional<std::string> narrow;
    if (className)
        narrow = fromUcs2(*className);
    return createChildKeyA(fromUcs2(name), descriptor, descriptorLength, narrow, existed);
}

void MbcsRegistryKey::deleteChildKey(const std::u16string& name)
{
    deleteChildKeyA(fromUcs2(name));
}

bool MbcsRegistryKey::getValue(const std::u16string& name, RegistryValue& value)
{
    return getValueA(fromUcs2(name), value);
}

void MbcsRegistryKey::setValue(const std::u16string& name, RegistryValue& value)
{
    setValueA(fromUcs2(name), value);
}

void MbcsRegistryKey::deleteValue(const std::u16string& name)
{
    deleteValueA(fromUcs2(name));
}

RegistryKeyRef MbcsRegistryKey::getChildKeyByIndex(std::uint64_t index, bool readOnly, std::u16string& name)
{
    std::string narrow;
    RegistryKeyRef key = getChildKeyByIndexA(index, readOnly, narrow);
    if (key)
        name = toUcs2(narrow);
    return key;
}

bool MbcsRegistryKey::getValueByIndex(std::uint64_t index, RegistryValue& value, std::u16string& name)
{
    std::string narrow;
    const bool found = getValueByIndexA(index, value, narrow);
    if (found)
        name = toUcs2(narrow);
    return found;
}

} // namespace Tovra::WindowsRegistry
