#include "WindowsRegistry/Registry.h"

#include "Utilities/Text/StringConverter.h"

namespace Tovra::WindowsRegistry {

namespace {

StringConverterRef ansiConverter()
{
    return Utilities::makeStringConverter(static_cast<std::int32_t>(Utilities::getCodePageIdServer().ansiCodePage()));
}

} // namespace

Registry::~Registry() = default;

Ucs2Registry::Ucs2Registry() : converter_(ansiConverter()) {}

std::u16string Ucs2Registry::toUcs2(const std::string& text) const
{
    return converter_->toUcs2(text, u'\uFFFD');
}

RegistryKeyRef Ucs2Registry::getKeyA(std::uint32_t rootKeyId, const std::string& path, bool readOnly)
{
    return getKey(rootKeyId, toUcs2(path), readOnly);
}

RegistryKeyRef Ucs2Registry::createKeyA(std::uint32_t rootKeyId, const std::string& path, const void* descriptor,
                                        std::uint32_t descriptorLength, const std::optional<std::string>& className,
                                        bool* existed)
{
    std::optional<std::u16string> wide;
    if (className)
        wide = toUcs2(*className);
    return createKey(rootKeyId, toUcs2(path), descriptor, descriptorLength, wide, existed);
}

void Ucs2Registry::deleteKeyA(std::uint32_t rootKeyId, const std::string& path)
{
    deleteKey(rootKeyId, toUcs2(path));
}

bool Ucs2Registry::getValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name,
                             RegistryValue& value)
{
    return getValue(rootKeyId, toUcs2(path), toUcs2(name), value);
}

void Ucs2Registry::setValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name,
                             RegistryValue& value)
{
    setValue(rootKeyId, toUcs2(path), toUcs2(name), value);
}

void Ucs2Registry::deleteValueA(std::uint32_t rootKeyId, const std::string& path, const std::string& name)
{
    deleteValue(rootKeyId, toUcs2(path), toUcs2(name));
}

MbcsRegistry::MbcsRegistry()
{
    MbcsRegistry::setCodePage(Utilities::getCodePageIdServer().ansiCodePage());
}

void MbcsRegistry::setCodePage(std::uint32_t codePage)
{
    converter_ = Utilities::makeStringConverter(static_cast<std::int32_t>(codePage));
    codePage_ = codePage;
    codePageChanged();
}

std::string MbcsRegistry::fromUcs2(const std::u16string& text) const
{
    return converter_->fromUcs2(text, 0);
}

RegistryKeyRef MbcsRegistry::getKey(std::uint32_t rootKeyId, const std::u16string& path, bool readOnly)
{
    return getKeyA(rootKeyId, fromUcs2(path), readOnly);
}

RegistryKeyRef MbcsRegistry::createKey(std::uint32_t rootKeyId, const std::u16string& path, const void* descriptor,
                                       std::uint32_t descriptorLength,
                                       const std::optional<std::u16string>& className, bool* existed)
{
    std::optional<std::string> narrow;
    if (className)
        narrow = fromUcs2(*className);
    return createKeyA(rootKeyId, fromUcs2(path), descriptor, descriptorLength, narrow, existed);
}

void MbcsRegistry::deleteKey(std::uint32_t rootKeyId, const std::u16string& path)
{
    deleteKeyA(rootKeyId, fromUcs2(path));
}

bool MbcsRegistry::getValue(std::uint32_t rootKeyId, const std::u16string& path, const std::u16string& name,
                            RegistryValue& value)
{
    return getValueA(rootKeyId, fromUcs2(path), fromUcs2(name), value);
}

void MbcsRegistry::setValue(std::uint32_t rootKeyId, const std::u16string& path, const std::u16string& name,
                            RegistryValue& value)
{
    setValueA(rootKeyId, fromUcs2(path), fromUcs2(name), value);
}

void MbcsRegistry::deleteValue(std::uint32_t rootKeyId, const std::u16string& path, const std::u16string& name)
{
    deleteValueA(rootKeyId, fromUcs2(path), fromUcs2(name));
}

} // namespace Tovra::WindowsRegistry
