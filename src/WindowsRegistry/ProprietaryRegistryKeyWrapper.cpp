#include "WindowsRegistry/ProprietaryRegistryKeyWrapper.h"

namespace Tovra::WindowsRegistry {

RegistryKeyRef ProprietaryRegistryKeyWrapper::wrap(RegistryKeyRef key)
{
    return key ? std::make_shared<ProprietaryRegistryKeyWrapper>(std::move(key)) : RegistryKeyRef();
}

RegistryKeyRef ProprietaryRegistryKeyWrapper::getChildKey(const std::u16string& name, bool readOnly)
{
    return wrap(key_->getChildKey(name, readOnly));
}

RegistryKeyRef ProprietaryRegistryKeyWrapper::getChildKeyA(const std::string& name, bool readOnly)
{
    return wrap(key_->getChildKeyA(name, readOnly));
}

RegistryKeyRef ProprietaryRegistryKeyWrapper::createChildKey(const std::u16string& name, const void* descriptor,
                                                             std::uint32_t descriptorLength,
                                                             const std::optional<std::u16string>& className,
                                                             bool* existed)
{
    return std::make_shared<ProprietaryRegistryKeyWrapper>(
        key_->createChildKey(name, descriptor, descriptorLength, className, existed));
}

RegistryKeyRef ProprietaryRegistryKeyWrapper::createChildKeyA(const std::string& name, const void* descriptor,
                                                              std::uint32_t descriptorLength,
                                                              const std::optional<std::string>& className,
                                                              bool* existed)
{
    return std::make_shared<ProprietaryRegistryKeyWrapper>(
        key_->createChildKeyA(name, descriptor, descriptorLength, className, existed));
}

RegistryKeyRef ProprietaryRegistryKeyWrapper::getChildKeyByIndex(std::uint64_t index, bool readOnly,
                                                                 std::u16string& name)
{
    return wrap(key_->getChildKeyByIndex(index, readOnly, name));
}

RegistryKeyRef ProprietaryRegistryKeyWrapper::getChildKeyByIndexA(std::uint64_t index, bool readOnly,
                                                                  std::string& name)
{
    return wrap(key_->getChildKeyByIndexA(index, readOnly, name));
}

} // namespace Tovra::WindowsRegistry
