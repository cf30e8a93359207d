// Wide-text and list accessors of the settings store.
#include "Utilities/ConfigurationServer.h"
#include "Utilities/ListSettings.h"

#include <Poco/Exception.h>
#include <Poco/UTFString.h>
#include <Poco/UnicodeConverter.h>
#include <Poco/Util/AbstractConfiguration.h>

#include <string>

namespace Tovra::Utilities {

namespace {

Poco::Util::AbstractConfiguration& storeOf(const ConfigurationRef& ref)
{
    if (!ref) {
        throw Poco::NullPointerException("no settings store");
    }
    return *ref.get();
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

std::string listCountKey(const std::string& list)
{
    return list + "::Count";
}

std::string listItemKey(const std::string& list, int index)
{
    return list + "::Item::" + std::to_string(index);
}

ConfigurationServer::ConfigurationServer(const ConfigurationServer& other)
    : Corvane::CorvaneObject(), store_(other.getConfiguration())
{
}

std::u16string ConfigurationServer::getWideString(const std::string& key) const
{
    const ConfigurationRef ref = getConfiguration();
    // Raw, as every text getter of the store: no ${...} expansion.
    const std::string utf8 = storeOf(ref).getRawString(key);
    Poco::UTF16String utf16;
    Poco::UnicodeConverter::convert(utf8, utf16);
    return std::u16string(utf16.begin(), utf16.end());
}

void ConfigurationServer::setWideString(const std::string& key, const std::u16string& value)
{
    const ConfigurationRef ref = getConfiguration();
    Poco::Util::AbstractConfiguration& store = storeOf(ref);
    // Poco encodes a lone low surrogate as if it were a character; give
    // every unpaired surrogate the replacement the store promises.
    Poco::UTF16String utf16;
    utf16.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        if (isHighSurrogate(c) && i + 1 < value.size() && isLowSurrogate(value[i + 1])) {
            utf16.push_back(static_cast<Poco::UTF16Char>(c));
            utf16.push_back(static_cast<Poco::UTF16Char>(value[++i]));
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            utf16.push_back(static_cast<Poco::UTF16Char>(u'?'));
        } else {
            utf16.push_back(static_cast<Poco::UTF16Char>(c));
        }
    }
    std::string utf8;
    Poco::UnicodeConverter::convert(utf16, utf8);
    store.setString(key, utf8);
}

int ConfigurationServer::getListCount(const std::string& list) const
{
    const ConfigurationRef ref = getConfiguration();
    return storeOf(ref).getInt(Utilities::listCountKey(list), 0);
}

std::string ConfigurationServer::getListItem(const std::string& list, int index, const std::string& defaultValue) const
{
    const ConfigurationRef ref = getConfiguration();
    return storeOf(ref).getRawString(Utilities::listItemKey(list, index), defaultValue);
}

} // namespace Tovra::Utilities
