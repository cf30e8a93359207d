#include "Platform/CodePage.h"
#include "Platform/Error.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CodePage, ValidityAndTheCodePagesInForce)
{
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
    for (UINT codePage : {437u, 850u, 1250u, 1251u, 1252u, 932u, 936u, 949u, 950u, 65001u, 20127u, 28591u})
        EXPECT_TRUE(IsValidCodePage(codePage)) << codePage;
    for (UINT codePage : {0u, 1u, 3u, 1200u, 1201u, 99999u, 0xFFFFFFFFu})
        EXPECT_FALSE(IsValidCodePage(codePage)) << codePage;
}

TEST(CodePage, LeadBytesOnlyInDoubleByteCodePages)
{
    EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x82));
    EXPECT_TRUE(IsDBCSLeadByteEx(932, 0xE0));
    EXPECT_FALSE(IsDBCSLeadByteEx(932, 0x41));
    EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xB1)); // half-width katakana: one byte
    EXPECT_TRUE(IsDBCSLeadByteEx(936, 0xB0));
    EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x82));
    EXPECT_FALSE(IsDBCSLeadByteEx(CP_UTF8, 0xE2));
    SetLastError(0);
    EXPECT_FALSE(IsDBCSLeadByteEx(99999, 0x82));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePage, MultiByteToWideChar)
{
    WCHAR out[16] = {};
    // Size query, then the conversion; -1 converts the terminating zero too.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "caf\xE9", 4, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "caf\xE9", 4, out, 16), 4);
    EXPECT_EQ(std::u16string(out, 4), u"caf\u00E9");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80", -1, out, 16), 2);
    EXPECT_EQ(out[0], u'\u20AC');
    EXPECT_EQ(out[1], 0);
    // A character beyond U+FFFF arrives as a surrogate pair.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, out, 16), 2);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);

    // Undefined bytes: U+FFFD, or a failure when asked to be strict.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a\x81", 2, out, 16), 2);
    EXPECT_EQ(out[1], 0xFFFD);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, "a\x81", 2, out, 16), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x28\xA1", 3, out, 16), 3);
    EXPECT_EQ(std::u16string(out, 3), u"\uFFFD(\uFFFD");

    struct Failure {
        UINT codePage;
        DWORD flags;
        const char* text;
        int count;
        int capacity;
        DWORD error;
    };
    const Failure failures[] = {
        {1252, 0, "abc", 3, 2, ERROR_INSUFFICIENT_BUFFER},
        {1252, 0, "abc", 0, 16, ERROR_INVALID_PARAMETER},
        {1252, 0, nullptr, 3, 16, ERROR_INVALID_PARAMETER},
        {99999, 0, "abc", 3, 16, ERROR_INVALID_PARAMETER},
        {1252, 0x100, "abc", 3, 16, ERROR_INVALID_FLAGS},
    };
    for (const Failure& f : failures) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(f.codePage, f.flags, f.text, f.count, out, f.capacity), 0);
        EXPECT_EQ(GetLastError(), f.error) << f.codePage << " " << f.count;
    }
}

TEST(CodePage, WideCharToMultiByte)
{
    char out[16] = {};
    BOOL usedDefault = TRUE;
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"caf\u00E9", 4, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"caf\u00E9", 4, out, 16, nullptr, &usedDefault), 4);
    EXPECT_EQ(std::string(out, 4), "caf\xE9");
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"A", -1, out, 16, nullptr, nullptr), 2);
    EXPECT_EQ(out[1], '\0');

    // Unmappable units, a lone surrogate and a pair the code page lacks: one
    // default character each.
    const char16_t text[] = {u'a', u'\u0416', 0xD83D, u'b', 0xD83D, 0xDE00, u'c'};
    EXPECT_EQ(WideCharToMultiByte(1252, 0, text, 7, out, 16, nullptr, &usedDefault), 6);
    EXPECT_EQ(std::string(out, 6), "a??b?c");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, text, 2, out, 16, "#", nullptr), 2);
    EXPECT_EQ(std::string(out, 2), "a#");

    // UTF-8: a lone surrogate becomes U+FFFD, or fails when asked to be strict.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text + 2, 2, out, 16, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(out, 4), "\xEF\xBF\xBD" "b");
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text + 2, 2, out, 16, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text + 4, 2, out, 16, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(out, 4), "\xF0\x9F\x98\x80");

    struct Failure {
        UINT codePage;
        DWORD flags;
        int count;
        int capacity;
        const char* defaultChar;
        DWORD error;
    };
    const Failure failures[] = {
        {1252, 0, 3, 2, nullptr, ERROR_INSUFFICIENT_BUFFER},
        {1252, 0, 0, 16, nullptr, ERROR_INVALID_PARAMETER},
        {99999, 0, 3, 16, nullptr, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, 3, 16, "?", ERROR_INVALID_PARAMETER},
        {1252, WC_ERR_INVALID_CHARS, 3, 16, nullptr, ERROR_INVALID_FLAGS},
    };
    for (const Failure& f : failures) {
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(f.codePage, f.flags, u"abc", f.count, out, f.capacity, f.defaultChar, nullptr), 0);
        EXPECT_EQ(GetLastError(), f.error) << f.codePage << " " << f.count;
    }
}

} // namespace
