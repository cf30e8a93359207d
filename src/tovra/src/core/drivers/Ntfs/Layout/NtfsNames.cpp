#include "tovra/src/core/drivers/Ntfs/Layout/NtfsNames.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsValues.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"

#include <array>

namespace Tovra::Ntfs {

namespace {

std::array<char, 512> ascBuffer;

int upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

} // namespace

int StrcmpAscUni(const char* ascii, const std::uint8_t* uni, std::size_t uniLength)
{
    std::size_t i = 0;
    for (; i < uniLength && ascii[i] != '\0'; ++i) {
        const int difference = static_cast<unsigned char>(ascii[i]) - static_cast<int>(ucs2At(uni, i));
        if (difference != 0)
            return difference;
    }
    return static_cast<unsigned char>(ascii[i]) - static_cast<int>(uniLength - i);
}

int StrnicmpAscUni(const char* ascii, std::size_t asciiLength, const std::uint8_t* uni, std::size_t uniLength)
{
    std::size_t i = 0;
    for (; i < asciiLength && i < uniLength; ++i) {
        const int difference = upper(static_cast<unsigned char>(ascii[i])) - upper(ucs2At(uni, i));
        if (difference != 0)
            return difference;
    }
    return static_cast<int>(uniLength - i) - static_cast<int>(asciiLength - i);
}

void StrcpyAscUni(char* ascii, const std::uint8_t* uni, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        const auto low = static_cast<unsigned char>(ucs2At(uni, i) & 0xFF);
        if (low < 0x20 || low > 0x7E) {
            ascii[0] = '\0';
            return;
        }
        ascii[i] = static_cast<char>(low);
    }
    ascii[length] = '\0';
}

const char* getAsc(const std::uint8_t* uni, std::size_t length)
{
    if (!NTFS_ASSERT(length < 512))
        length = 511;
    StrcpyAscUni(ascBuffer.data(), uni, length);
    return ascBuffer.data();
}

std::u16string ucs2Name(const std::uint8_t* uni, std::size_t length)
{
    std::u16string name(length, u'\0');
    for (std::size_t i = 0; i < length; ++i)
        name[i] = ucs2At(uni, i);
    return name;
}

const std::uint8_t* fileNameIn(const std::uint8_t* attribute, std::size_t& length)
{
    length = 0;
    if (Core::loadLittleEndian32(attribute + Attr::type) != AT_FILE_NAME || isAttrNonResident(attribute))
        return nullptr;
    const std::uint32_t offset = Core::loadLittleEndian16(attribute + Attr::valueOffset);
    const std::uint32_t valueLength = Core::loadLittleEndian32(attribute + Attr::valueLength);
    if (valueLength < 0x42 || std::uint64_t(offset) + valueLength > attrLength(attribute))
        return nullptr;
    const std::uint8_t* value = attribute + offset;
    if (value[0x41] >= 4 || 0x42 + 2u * value[0x40] > valueLength)
        return nullptr;
    length = value[0x40];
    return value + 0x42;
}

} // namespace Tovra::Ntfs
