#include "Utilities/Properties/PropertyId.h"
#include "Utilities/Properties/PropertyIdRegistry.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace Tovra::Utilities;

std::string hex(const Md5Digest& digest)
{
    return Poco::DigestEngine::digestToHex(Poco::DigestEngine::Digest(digest.begin(), digest.end()));
}

// Ids stored in existing images and records: the salt and the byte choice
// must never change, and the ids are computed while the program is built.
static_assert(computePropertyId("PID_BYTE_COUNT") == 0xbfd4906du);

// MD5 of length bytes (RFC 1321), through the ids' digest.
Md5Digest computeMd5(const char* data, int length)
{
    return PropertyIdDetail::md5([data](std::uint64_t i) { return static_cast<std::uint8_t>(data[i]); },
                                 static_cast<std::uint64_t>(length));
}

TEST(PropertyIdTest, Md5MatchesTheReferenceDigests)
{
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        // 56 bytes: the length no longer fits, a second padding block follows.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(computeMd5(c.input.data(), static_cast<int>(c.input.size()))), c.digest) << c.input;
}

TEST(PropertyIdTest, Md5AgreesWithPocoAcrossBlockBoundaries)
{
    std::string text;
    for (int length = 0; length <= 200; ++length) {
        Poco::MD5Engine engine;
        engine.update(text.data(), text.size());
        EXPECT_EQ(hex(computeMd5(text.data(), length)), Poco::DigestEngine::digestToHex(engine.digest()))
            << "length " << length;
        text += static_cast<char>(0x20 + (length * 7) % 95);
    }
}

TEST(PropertyIdTest, IdTakesDigestBytesOneSixElevenTwelveLowFirst)
{
    for (const char* name : {"PID_BYTE_COUNT", "SDrive", "PID_TOTAL_SECTORS", "S"}) {
        const std::string input = std::string(PropertyIdDetail::kSalt) + name;
        ASSERT_EQ(input.size(), 88 + std::strlen(name));
        const Md5Digest d = computeMd5(input.data(), static_cast<int>(input.size()));
        const std::uint32_t expected = d[1] | d[6] << 8 | d[11] << 16 | static_cast<std::uint32_t>(d[12]) << 24;
        EXPECT_EQ(computePropertyId(name), expected) << name;
    }
}

TEST(PropertyIdTest, PinnedIds)
{
    struct Case {
        const char* name;
        std::uint32_t id;
    };
    const Case cases[] = {
        {"PID_BYTE_COUNT", 0xbfd4906d},
        {"PID_byte_count", 0x3b8ad52e}, // case matters
        {"SDrive", 0x17fdbed8},
        {"PID_TOTAL_SECTORS", 0x7566f0dc},
    };
    for (const Case& c : cases)
        EXPECT_EQ(computePropertyId(c.name), c.id) << c.name;
}

TEST(PropertyIdRegistryTest, RegistersLooksUpAndReplaces)
{
    EXPECT_EQ(lookupPropertyIdName(0x7E57AB01), nullptr);
    EXPECT_EQ(registerPropertyIdName("PID_FIRST", 0x7E57AB01), 0x7E57AB01u);
    ASSERT_NE(lookupPropertyIdName(0x7E57AB01), nullptr);
    EXPECT_STREQ(lookupPropertyIdName(0x7E57AB01), "PID_FIRST");

    EXPECT_EQ(registerPropertyIdName("PID_SECOND", 0x7E57AB01), 0x7E57AB01u);
    EXPECT_STREQ(lookupPropertyIdName(0x7E57AB01), "PID_SECOND");
    EXPECT_EQ(lookupPropertyIdName(0x7E57AB02), nullptr);
}

TEST(PropertyIdRegistryTest, StaticInitialiserRegistersItsDerivedId)
{
    static const std::uint32_t kId = registerPropertyIdName("PID_REGISTRY_TEST", computePropertyId("PID_REGISTRY_TEST"));
    EXPECT_EQ(kId, computePropertyId("PID_REGISTRY_TEST"));
    EXPECT_STREQ(lookupPropertyIdName(kId), "PID_REGISTRY_TEST");
}

} // namespace
