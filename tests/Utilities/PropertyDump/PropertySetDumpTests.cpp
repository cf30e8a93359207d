#include "Utilities/PropertyDump/PropertySetDump.h"

#include "Utilities/Properties/PropertyIdRegistry.h"
#include "Utilities/Properties/PropertySet.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Tovra::Utilities;

namespace {

const std::uint32_t kA = registerPropertyIdName("PID_A", 0x7D300001);
const std::uint32_t kB = registerPropertyIdName("PID_B", 0x7D300002);
const std::uint32_t kC = registerPropertyIdName("PID_C", 0x7D300003);
const std::uint32_t kHigh = registerPropertyIdName("N\xC3\xA9", 0x7D300004);
constexpr std::uint32_t kUnnamed = 0x1A2B;

std::string narrowDump(const PropertySet& set)
{
    std::ostringstream out;
    out << set;
    return out.str();
}

std::wstring wideDump(const PropertySet& set)
{
    std::wostringstream out;
    out << set;
    return out.str();
}

PropertySet one(const Property& property)
{
    PropertySet set;
    set.insert(property);
    return set;
}

std::vector<std::uint8_t> counting(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

Property binary(std::size_t length)
{
    const std::vector<std::uint8_t> bytes = counting(length);
    return Property(kC, bytes.data(), static_cast<std::uint32_t>(length));
}

Property dateTime(std::int64_t seconds)
{
    const auto value = static_cast<std::uint64_t>(seconds);
    return Property(kC, &value);
}

Property uint16Array(std::initializer_list<std::uint16_t> values)
{
    Property property(kC, PropertyCount<std::uint16_t>{static_cast<std::uint32_t>(values.size())});
    std::size_t i = 0;
    for (std::uint16_t v : values)
        property.setUInt16(v, i++);
    return property;
}

PropertySet twoScalars()
{
    PropertySet set;
    set.insert(Property(kB, static_cast<std::int8_t>(-1)));
    set.insert(Property(kA, static_cast<std::uint32_t>(5)));
    return set;
}

const std::string kRow16 = "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ";

struct DumpCase {
    const char* name;
    PropertySet set;
    std::string expected;
};

void PrintTo(const DumpCase& c, std::ostream* out)
{
    *out << c.name;
}

class PropertySetDump : public testing::TestWithParam<DumpCase> {};

TEST_P(PropertySetDump, WritesTheSetByteForByte)
{
    EXPECT_EQ(narrowDump(GetParam().set), GetParam().expected);
}

PropertySet nested()
{
    PropertySet set = one(Property(kB, PropertySet(one(Property(kA, static_cast<std::uint32_t>(5))))));
    return set;
}

PropertySet binaryArray()
{
    Property property(kC, PropertyCount<PropertyBinary>{2});
    const std::vector<std::uint8_t> bytes = counting(2);
    property.setBinary(bytes.data(), 2, 0);
    property.setBinary(bytes.data(), 1, 1);
    return one(property);
}

PropertySet unnamedThenNumber()
{
    PropertySet set;
    set.insert(Property(kUnnamed, static_cast<std::uint32_t>(0xFF)));
    set.insert(Property(kA, static_cast<std::uint32_t>(26)));
    return set;
}

UUID sampleUuid()
{
    return uuidFromString("3808876b-c176-4e48-b7ae-04046e6cc752");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PropertySetDump,
    testing::Values(
        DumpCase{"TwoScalarsInIdOrder", twoScalars(), "   {\n      PID_A: 5\n      PID_B: -1\n   }\n"},
        DumpCase{"EmptySet", PropertySet(), "   {\n   }\n"},
        DumpCase{"ArrayValuesStandAtLineStart", one(uint16Array({1, 2, 3})),
                 "   {\n      PID_C: \n      [\n1\n2\n3\n      ]\n   }\n"},
        DumpCase{"EmptyArray", one(uint16Array({})), "   {\n      PID_C: \n      [\n      ]\n   }\n"},
        DumpCase{"Binary17Bytes", one(binary(17)),
                 "   {\n      PID_C: \n         0x0000 " + kRow16 + "\n         0x0010 10 \n   }\n"},
        DumpCase{"Binary16BytesEndsWithABareOffset", one(binary(16)),
                 "   {\n      PID_C: \n         0x0000 " + kRow16 + "\n         0x0010 \n   }\n"},
        DumpCase{"EmptyBinary", one(binary(0)), "   {\n      PID_C: \n         0x0000 \n   }\n"},
        DumpCase{"BinaryArray", binaryArray(),
                 "   {\n      PID_C: \n      [\n\n            0x0000 00 01 \n\n            0x0000 00 \n      ]\n   }\n"},
        DumpCase{"UnnamedIdThenDecimal", unnamedThenNumber(), "   {\n      0x1a2b: 255\n      PID_A: 26\n   }\n"},
        DumpCase{"DateTimeZero", one(dateTime(0)), "   {\n      PID_C: Thu Jan  1 00:00:00 1970\n\n   }\n"},
        DumpCase{"DateTimeEarliest", one(dateTime(-43200)), "   {\n      PID_C: Wed Dec 31 12:00:00 1969\n\n   }\n"},
        DumpCase{"DateTimeTooEarly", one(dateTime(-43201)), "   {\n      PID_C: \n   }\n"},
        DumpCase{"DateTimeTooLate", one(dateTime(32536850400)), "   {\n      PID_C: \n   }\n"},
        DumpCase{"DateTimeDayOfTwoDigits", one(dateTime(1700000000)),
                 "   {\n      PID_C: Tue Nov 14 22:13:20 2023\n\n   }\n"},
        DumpCase{"StreamOffset", one(Property(kC, PropertyTag::kStreamOffset, 1)),
                 "   {\n      PID_C: ** StreamOffset ** - can't render\n   }\n"},
        DumpCase{"UnknownTag", one(Property(kC, PropertyTag::kNone, 1)), "   {\n      PID_C: ** Unknown ** \n   }\n"},
        DumpCase{"NestedSetLinesUpWithItsProperty", nested(),
                 "   {\n      PID_B: \n      {\n         PID_A: 5\n      }\n   }\n"},
        DumpCase{"BoolsAndStrings",
                 [] {
                     PropertySet set;
                     set.insert(Property(kA, true));
                     set.insert(Property(kB, std::string("caf\xE9!")));
                     set.insert(Property(kC, std::u16string(u"x\u00E9y")));
                     return set;
                 }(),
                 "   {\n      PID_A: true\n      PID_B: caf!\n      PID_C: xy\n   }\n"},
        DumpCase{"Uuid", one(Property(kA, sampleUuid())),
                 "   {\n      PID_A: 3808876b-c176-4e48-b7ae-04046e6cc752\n   }\n"},
        DumpCase{"ExtremeNumbers",
                 [] {
                     PropertySet set;
                     set.insert(Property(kA, static_cast<std::int64_t>(INT64_MIN)));
                     set.insert(Property(kB, static_cast<std::uint64_t>(UINT64_MAX)));
                     set.insert(Property(kC, static_cast<std::int16_t>(-32768)));
                     return set;
                 }(),
                 "   {\n      PID_A: -9223372036854775808\n      PID_B: 18446744073709551615\n"
                 "      PID_C: -32768\n   }\n"}),
    [](const testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

TEST(PropertySetDumpStreams, NumbersStayDecimalWhateverTheStreamWasSetTo)
{
    std::ostringstream narrow;
    narrow << std::hex << std::showbase;
    narrow << unnamedThenNumber();
    EXPECT_EQ(narrow.str(), "   {\n      0x1a2b: 255\n      PID_A: 26\n   }\n");
}

TEST(PropertySetDumpStreams, WideDumpKeepsUnitsThatTheNarrowOneDrops)
{
    PropertySet set;
    set.insert(Property(kB, std::string("caf\xE9")));
    set.insert(Property(kC, std::u16string(u"\u00E9\u20AC")));
    set.insert(Property(kHigh, static_cast<std::uint8_t>(7)));
    EXPECT_EQ(wideDump(set), L"   {\n      PID_B: caf\uFFFD\n      PID_C: \u00E9\u20AC\n      N\uFFFD\uFFFD: 7\n   }\n");
    EXPECT_EQ(narrowDump(set), "   {\n      PID_B: caf\n      PID_C: \n      N: 7\n   }\n");
}

} // namespace
