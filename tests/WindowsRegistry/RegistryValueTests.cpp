// Typed values: makers, readers and their refusals; the registry error's text.
#include "WindowsRegistry/RegistryValue.h"
#include "WindowsRegistry/XRegistryError.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace Tovra::WindowsRegistry;

namespace {

std::vector<std::uint8_t> bytesOf(const RegistryValue& value)
{
    return std::vector<std::uint8_t>(value.getData(), value.getData() + value.getSize());
}

RegistryValue units(std::initializer_list<char16_t> list, std::uint32_t type)
{
    std::vector<std::uint8_t> bytes;
    for (char16_t unit : list) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return RegistryValue::makeBinary(bytes.data(), bytes.size(), type);
}

std::string checkText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const XRegistryError& error) {
        EXPECT_EQ(error.getKind(), kRegistryInternalError);
        return static_cast<const Tovra::Core::ErrorString&>(*error.getError()).getText();
    }
    return "no error";
}

TEST(RegistryValueTest, MakersWriteTheStoredForms)
{
    EXPECT_EQ(RegistryValue::makeUcs2String(u"").getSize(), 2u);
    EXPECT_EQ(RegistryValue::makeUcs2String(std::u16string(u"a\0", 2)).getSize(), 4u) << "no second zero";
    EXPECT_EQ(RegistryValue::makeMultiUcs2String({}).getSize(), 2u);
    EXPECT_EQ(bytesOf(RegistryValue::makeMultiUcs2String({u"a", u"b"})),
              (std::vector<std::uint8_t>{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytesOf(RegistryValue::makeDword(1, RDT_DWORD_BIG_ENDIAN)), (std::vector<std::uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(RegistryValue::makeDword(1, RDT_DWORD_BIG_ENDIAN).getDword(), 1u);
    EXPECT_EQ(RegistryValue::makeQword(0x0102030405060708ull).getQword(), 0x0102030405060708ull);
}

TEST(RegistryValueTest, ReadersFollowTheTerminators)
{
    EXPECT_EQ(units({'a', 0, 'b', 0, 0}, RDT_MULTI_SZ).getMultiUcs2String(), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(units({'a', 0, 0, 'b', 0}, RDT_MULTI_SZ).getMultiUcs2String(), (std::vector<std::u16string>{u"a"}));
    EXPECT_EQ(units({'a', 0, 'b'}, RDT_MULTI_SZ).getMultiUcs2String(), (std::vector<std::u16string>{u"a", u"b"}));
    const std::uint8_t big[] = {0, 0, 1, 2};
    EXPECT_EQ(RegistryValue::makeBinary(big, 4, RDT_DWORD_BIG_ENDIAN).getDword(), 0x102u);
    EXPECT_EQ(RegistryValue::makeBinary("x", 1, RDT_SZ).getUcs2String(), u"");
    EXPECT_EQ(RegistryValue::makeUcs2String(u"abc").getMbcsString(), "abc");
}

TEST(RegistryValueTest, ReadersRefuseOtherTypesAndSizes)
{
    EXPECT_EQ(checkText([] { RegistryValue::makeBinary("abc", 3, RDT_DWORD_LITTLE_ENDIAN).getDword(); }),
              "data.size == sizeof(U32)");
    EXPECT_EQ(checkText([] { RegistryValue::makeBinary("abc", 3).getUcs2String(); }),
              "type == RDT_SZ || type == RDT_EXPAND_SZ || type == RDT_LINK");
    EXPECT_EQ(checkText([] { RegistryValue::makeDword(1).getQword(); }), "type == RDT_QWORD_LITTLE_ENDIAN");
    EXPECT_EQ(checkText([] { RegistryValue::makeDword(1).getMultiUcs2String(); }), "type == RDT_MULTI_SZ");
}

TEST(RegistryValueTest, AnUnknownKindDescribesWithAnEmptyText)
{
    std::ostringstream out;
    XRegistryError(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>("check"), 12).describe(out);
    EXPECT_EQ(out.str().rfind("A registry error occurred\n\ncheck\n", 0), 0u) << out.str();
    std::ostringstream seven;
    XRegistryError(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>("check"), 7).describe(seven);
    EXPECT_EQ(seven.str().rfind("A registry error occurred\nUnexpected result - internal error\ncheck\n", 0), 0u);
}

} // namespace
