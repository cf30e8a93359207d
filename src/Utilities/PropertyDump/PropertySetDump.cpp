#include "Utilities/PropertyDump/PropertySetDump.h"

#include "Core/Ucs2.h"
#include "Utilities/Properties/PropertyIdRegistry.h"
#include "Utilities/Properties/PropertySet.h"
#include "Utilities/Properties/Uuid.h"

#include <cstdio>
#include <ctime>
#include <ostream>
#include <sstream>

namespace Tovra::Utilities {

namespace {

// gmtime's accepted range where the dump was first written.
constexpr std::int64_t kEarliestTime = -43200;
constexpr std::int64_t kLatestTime = 32536850399;

void writeSet(std::wostream& out, const PropertySet& set, int level);

void lineEnd(std::wostream& out)
{
    out << std::endl;
}

void indent(std::wostream& out, int level)
{
    for (int i = 0; i < level; ++i)
        out << L"   ";
}

void writeUcs2(std::wostream& out, const std::u16string& text)
{
    for (char16_t unit : text)
        out.put(static_cast<wchar_t>(unit));
}

void writeAscii(std::wostream& out, const char* text)
{
    writeUcs2(out, ExtLib::narrowToUcs2(text, ExtLib::kUcs2Replacement));
}

void writeName(std::wostream& out, std::uint32_t id)
{
    if (const char* name = lookupPropertyIdName(id)) {
        writeAscii(out, name);
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(id));
    writeAscii(out, text);
}

void writeHexDump(std::wostream& out, const std::uint8_t* bytes, std::uint64_t length, int level)
{
    char text[24];
    auto writeOffset = [&](std::uint64_t offset) {
        indent(out, level);
        std::snprintf(text, sizeof text, "0x%04llx ", static_cast<unsigned long long>(offset));
        writeAscii(out, text);
    };
    writeOffset(0);
    for (std::uint64_t i = 0; i < length; ++i) {
        std::snprintf(text, sizeof text, "%02x ", static_cast<unsigned>(bytes[i]));
        writeAscii(out, text);
        if ((i + 1) % 16 == 0) {
            lineEnd(out);
            writeOffset(i + 1);
        }
    }
    lineEnd(out);
}

// asctime's form, newline included; empty outside the accepted range.
std::string dateTimeText(std::int64_t seconds)
{
    if (seconds < kEarliestTime || seconds > kLatestTime)
        return {};
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm fields {};
    if (gmtime_r(&time, &fields) == nullptr)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[fields.tm_wday % 7],
                  kMonths[fields.tm_mon % 12], fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                  fields.tm_year + 1900);
    return text;
}

void writeSigned(std::wostream& out, long long value)
{
    out << std::dec << value;
}

void writeUnsigned(std::wostream& out, unsigned long long value)
{
    out << std::dec << value;
}

void writeValue(std::wostream& out, const Property& property, std::size_t i, int level)
{
    switch (property.getTag()) {
    case PropertyTag::kInt8: writeSigned(out, property.getInt8(i)); break;
    case PropertyTag::kInt16: writeSigned(out, property.getInt16(i)); break;
    case PropertyTag::kInt32: writeSigned(out, property.getInt32(i)); break;
    case PropertyTag::kInt64: writeSigned(out, property.getInt64(i)); break;
    case PropertyTag::kUInt8: writeUnsigned(out, property.getUInt8(i)); break;
    case PropertyTag::kUInt16: writeUnsigned(out, property.getUInt16(i)); break;
    case PropertyTag::kUInt32: writeUnsigned(out, property.getUInt32(i)); break;
    case PropertyTag::kUInt64: writeUnsigned(out, property.getUInt64(i)); break;
    case PropertyTag::kBinary:
        lineEnd(out);
        writeHexDump(out, property.getBufferData(i), property.getUInt64(i), level + 1);
        return;
    case PropertyTag::kString:
        writeUcs2(out, ExtLib::narrowStringToUcs2(property.getString(i), ExtLib::kUcs2Replacement));
        break;
    case PropertyTag::kBool: out << (property.getBool(i) ? L"true" : L"false"); break;
    case PropertyTag::kDateTime:
        writeAscii(out, dateTimeText(static_cast<std::int64_t>(property.getDateTime(i))).c_str());
        break;
    case PropertyTag::kUcs2String: writeUcs2(out, property.getUcs2String(i)); break;
    case PropertyTag::kPropertySet:
        lineEnd(out);
        writeSet(out, property.getPropertySet(i), level);
        return;
    case PropertyTag::kStreamOffset: out << L"** StreamOffset ** - can't render"; break;
    case PropertyTag::kUuid: writeAscii(out, uuidToString(property.getUuid(i)).c_str()); break;
    default: out << L"** Unknown ** "; break;
    }
    lineEnd(out);
}

void writeArray(std::wostream& out, const Property& property, int level)
{
    indent(out, level);
    out << L'[';
    lineEnd(out);
    for (std::size_t i = 0; i < property.getCount(); ++i)
        writeValue(out, property, i, level + 1);
    indent(out, level);
    out << L']';
    lineEnd(out);
}

void writeSet(std::wostream& out, const PropertySet& set, int level)
{
    indent(out, level);
    out << L'{';
    lineEnd(out);
    for (const auto& [id, property] : set) {
        indent(out, level + 1);
        writeName(out, id);
        out << L": ";
        if (property.getCount() == 1) {
            writeValue(out, property, 0, level + 1);
        } else {
            lineEnd(out);
            writeArray(out, property, level + 1);
        }
    }
    indent(out, level);
    out << L'}';
    lineEnd(out);
}

} // namespace

std::wostream& operator<<(std::wostream& out, const PropertySet& set)
{
    writeSet(out, set, 1);
    return out;
}

std::ostream& operator<<(std::ostream& out, const PropertySet& set)
{
    std::wostringstream wide;
    wide << set;
    const std::wstring text = wide.str();
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text) {
        if (static_cast<std::uint32_t>(c) < 0x80)
            narrow += static_cast<char>(c);
    }
    out << narrow;
    return out;
}

} // namespace Tovra::Utilities
