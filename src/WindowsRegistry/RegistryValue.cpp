#include "WindowsRegistry/RegistryValue.h"

#include "Core/ByteOrder.h"
#include "Utilities/Text/StringConverter.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {

constexpr std::uint64_t kDefaultCapacity = 2048;

RegistryValue fromBytes(const std::vector<std::uint8_t>& bytes, std::uint32_t type, bool ucs2,
                        StringConverterRef converter)
{
    const std::uint64_t capacity = bytes.empty() ? 1 : bytes.size();
    std::shared_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity]());
    if (!bytes.empty())
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return RegistryValue(buffer, capacity, bytes.size(), type, ucs2, std::move(converter));
}

void appendUnits(std::vector<std::uint8_t>& out, const std::u16string& text)
{
    for (char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

// Texts up to each zero element; an empty text or the end of the data ends the list.
template <class Text, class Read>
std::vector<Text> splitMulti(std::uint64_t count, Read read)
{
    std::vector<Text> list;
    std::uint64_t i = 0;
    while (i < count) {
        Text text;
        while (i < count && read(i) != 0)
            text.push_back(read(i++));
        if (text.empty())
            break;
        list.push_back(text);
        ++i;
    }
    return list;
}

} // namespace

RegistryValue::RegistryValue()
    : buffer_(new std::uint8_t[kDefaultCapacity]()), capacity_(kDefaultCapacity)
{
}

RegistryValue::RegistryValue(std::shared_ptr<std::uint8_t[]> buffer, std::uint64_t capacity, std::uint64_t size,
                             std::uint32_t type, bool ucs2, StringConverterRef converter)
    : ucs2_(ucs2), buffer_(std::move(buffer)), capacity_(capacity), size_(size), type_(type),
      converter_(std::move(converter))
{
}

void RegistryValue::increaseCapacity(std::uint64_t n)
{
    if (capacity_ >= n)
        return;
    buffer_.reset(new std::uint8_t[n]());
    capacity_ = n;
    size_ = 0;
    type_ = RDT_NONE;
    cacheValid_ = false;
}

void RegistryValue::set(std::uint64_t size, std::uint32_t type, bool ucs2, StringConverterRef converter)
{
    size_ = size;
    type_ = type;
    ucs2_ = ucs2;
    converter_ = std::move(converter);
    cacheValid_ = false;
}

const std::uint8_t* RegistryValue::dataInForm(bool ucs2, const StringConverterRef& given, std::uint64_t& length)
{
    if (ucs2 == ucs2_ || !isStringType(type_)) {
        length = size_;
        return buffer_.get();
    }
    StringConverterRef converter = given;
    if (!converter) {
        if (!converter_)
            converter_ = Utilities::makeStringConverter(
                static_cast<std::int32_t>(Utilities::getCodePageIdServer().ansiCodePage()));
        converter = converter_;
    }
    if (size_ == 0) {
        length = 0;
        return buffer_.get();
    }
    if (!cacheValid_ || cacheCodePage_ != converter->getCodePage()) {
        cache_.clear();
        if (ucs2_) {
            std::u16string units(size_ / 2, u'\0');
            for (std::size_t i = 0; i < units.size(); ++i)
                units[i] = static_cast<char16_t>(Core::loadLittleEndian16(buffer_.get() + 2 * i));
            const std::string bytes = converter->fromUcs2(units, 0);
            cache_.assign(bytes.begin(), bytes.end());
        } else {
            const std::u16string units =
                converter->toUcs2(std::string(reinterpret_cast<const char*>(buffer_.get()), size_), u'\uFFFD');
            appendUnits(cache_, units);
        }
        cacheValid_ = true;
        cacheCodePage_ = converter->getCodePage();
    }
    length = cache_.size();
    return cache_.data();
}

const std::uint8_t* RegistryValue::getUcs2Data(std::uint64_t& length)
{
    return dataInForm(true, {}, length);
}

const std::uint8_t* RegistryValue::getMbcsData(const StringConverterRef& converter, std::uint64_t& length)
{
    return dataInForm(false, converter, length);
}

std::uint32_t RegistryValue::getDword()
{
    if (type_ != RDT_DWORD_LITTLE_ENDIAN && type_ != RDT_DWORD_BIG_ENDIAN)
        registryAssert(TOVRA_HERE, "type == RDT_DWORD_LITTLE_ENDIAN || type == RDT_DWORD_BIG_ENDIAN",
                       kRegistryInternalError);
    TOVRA_REGISTRY_CHECK(size_ == 4, "data.size == sizeof(U32)");
    const std::uint32_t n = Core::loadLittleEndian32(buffer_.get());
    return type_ == RDT_DWORD_BIG_ENDIAN ? Core::byteSwap32(n) : n;
}

std::uint64_t RegistryValue::getQword()
{
    TOVRA_REGISTRY_CHECK(type_ == RDT_QWORD_LITTLE_ENDIAN, "type == RDT_QWORD_LITTLE_ENDIAN");
    TOVRA_REGISTRY_CHECK(size_ == 8, "data.size == sizeof(U64)");
    return Core::loadLittleEndian64(buffer_.get());
}

std::u16string RegistryValue::getUcs2String()
{
    TOVRA_REGISTRY_CHECK(type_ == RDT_SZ || type_ == RDT_EXPAND_SZ || type_ == RDT_LINK,
                         "type == RDT_SZ || type == RDT_EXPAND_SZ || type == RDT_LINK");
    std::uint64_t length = 0;
    const std::uint8_t* data = getUcs2Data(length);
    std::u16string text;
    for (std::uint64_t i = 0; i + 1 < length; i += 2) {
        const char16_t unit = static_cast<char16_t>(Core::loadLittleEndian16(data + i));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

std::vector<std::u16string> RegistryValue::getMultiUcs2String()
{
    TOVRA_REGISTRY_CHECK(type_ == RDT_MULTI_SZ, "type == RDT_MULTI_SZ");
    std::uint64_t length = 0;
    const std::uint8_t* data = getUcs2Data(length);
    return splitMulti<std::u16string>(length / 2, [data](std::uint64_t i) {
        return static_cast<char16_t>(Core::loadLittleEndian16(data + 2 * i));
    });
}

std::string RegistryValue::getMbcsString()
{
    TOVRA_REGISTRY_CHECK(type_ == RDT_SZ || type_ == RDT_EXPAND_SZ, "type == RDT_SZ || type == RDT_EXPAND_SZ");
    std::uint64_t length = 0;
    const std::uint8_t* data = getMbcsData({}, length);
    std::string text;
    for (std::uint64_t i = 0; i < length && data[i] != 0; ++i)
        text.push_back(static_cast<char>(data[i]));
    return text;
}

std::vector<std::string> RegistryValue::getMultiMbcsString()
{
    TOVRA_REGISTRY_CHECK(type_ == RDT_MULTI_SZ, "type == RDT_MULTI_SZ");
    std::uint64_t length = 0;
    const std::uint8_t* data = getMbcsData({}, length);
    return splitMulti<std::string>(length, [data](std::uint64_t i) { return static_cast<char>(data[i]); });
}

RegistryValue RegistryValue::makeDword(std::uint32_t n, std::uint32_t type)
{
    std::vector<std::uint8_t> bytes(4);
    if (type == RDT_DWORD_LITTLE_ENDIAN)
        Core::storeLittleEndian32(bytes.data(), n);
    else
        Core::storeBigEndian32(bytes.data(), n);
    return fromBytes(bytes, type, true, {});
}

RegistryValue RegistryValue::makeQword(std::uint64_t n, std::uint32_t type)
{
    std::vector<std::uint8_t> bytes(8);
    Core::storeLittleEndian64(bytes.data(), n);
    return fromBytes(bytes, type, true, {});
}

RegistryValue RegistryValue::makeUcs2String(const std::u16string& text, std::uint32_t type)
{
    std::vector<std::uint8_t> bytes;
    appendUnits(bytes, text);
    if (text.empty() || text.back() != 0)
        appendUnits(bytes, std::u16string(1, u'\0'));
    return fromBytes(bytes, type, true, {});
}

RegistryValue RegistryValue::makeMultiUcs2String(const std::vector<std::u16string>& list, std::uint32_t type)
{
    std::u16string all;
    for (const std::u16string& text : list) {
        all += text;
        if (text.empty() || text.back() != 0)
            all.push_back(u'\0');
    }
    all.push_back(u'\0');
    return makeUcs2String(all, type);
}

RegistryValue RegistryValue::makeMbcsString(const std::string& text, std::uint32_t type, StringConverterRef converter)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (text.empty() || text.back() != 0)
        bytes.push_back(0);
    return fromBytes(bytes, type, false, std::move(converter));
}

RegistryValue RegistryValue::makeMultiMbcsString(const std::vector<std::string>& list, std::uint32_t type,
                                                 StringConverterRef converter)
{
    std::string all;
    for (const std::string& text : list) {
        all += text;
        if (text.empty() || text.back() != 0)
            all.push_back('\0');
    }
    all.push_back('\0');
    return makeMbcsString(all, type, std::move(converter));
}

RegistryValue RegistryValue::makeBinary(const void* data, std::uint64_t size, std::uint32_t type)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return fromBytes(std::vector<std::uint8_t>(bytes, bytes + size), type, true, {});
}

} // namespace Tovra::WindowsRegistry
