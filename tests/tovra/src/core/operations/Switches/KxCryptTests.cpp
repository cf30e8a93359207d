#include "operations/Switches/SwitchTestSupport.h"

#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/operations/Switches/SharedMemoryView.h"

#include "Platform/Error.h"
#include "Platform/Handle.h"
#include "Platform/SharedMemory.h"

#include <array>
#include <cstring>
#include <string>

#include <unistd.h>

namespace Tovra::Testing {
namespace {

// A hand-over block that the test creates as the other program would.
class HandOverBlock {
public:
    explicit HandOverBlock(const std::string& name)
    {
        mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kKxCryptBlockSize,
                                      name.c_str());
        if (mapping_ != nullptr)
            view_ = static_cast<char*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, kKxCryptBlockSize));
    }
    ~HandOverBlock()
    {
        if (view_ != nullptr)
            UnmapViewOfFile(view_);
        if (mapping_ != nullptr)
            CloseHandle(mapping_);
    }
    bool ok() const { return view_ != nullptr; }
    void put(const std::string& text) { std::memcpy(view_, text.c_str(), text.size() + 1); }
    bool allZero() const
    {
        for (std::size_t i = 0; i < kKxCryptBlockSize; ++i) {
            if (view_[i] != 0)
                return false;
        }
        return true;
    }

private:
    HANDLE mapping_ = nullptr;
    char* view_ = nullptr;
};

class KxCryptTest : public SwitchFixture {
protected:
    void SetUp() override
    {
        SwitchFixture::SetUp();
        name_ = "kxtest" + std::to_string(::getpid());
    }

    void writeHandOverFile(const std::string& content) { writeFile(onX("kxcrypt.txt"), content); }

    // A CLONE locator buffer holding text.
    static std::array<char, kCloneLocatorSize> locator(const std::string& text)
    {
        std::array<char, kCloneLocatorSize> buffer{};
        std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
        return buffer;
    }

    std::string name_;
};

TEST_F(KxCryptTest, PutsTheHandedOverTextIntoThePasswordFieldAndWipesTheBlock)
{
    struct Case {
        const char* url;
        const char* secret;
        const char* expected;
    };
    const Case cases[] = {
        {"http://user:PLACE@server/img.tov", "s3cret", "http://user:s3cret@server/img.tov"},
        // The placeholder word elsewhere in the URL is left alone.
        {"https://PLACE:PLACE@host/PLACE/a.tov", "pw", "https://PLACE:pw@host/PLACE/a.tov"},
        // Characters with a meaning in URLs are percent-encoded.
        {"http://u:X@h/a.tov", "p@ss:w/rd %", "http://u:p%40ss%3Aw%2Frd%20%25@h/a.tov"},
        // The last '@' ends the user information.
        {"http://u:X@h/a@b.tov", "k", "http://u:k@b.tov"},
    };
    writeHandOverFile(name_ + "\r\n");
    for (const Case& c : cases) {
        HandOverBlock block(name_);
        ASSERT_TRUE(block.ok());
        block.put(c.secret);
        auto text = locator(c.url);
        resolveKxCryptUrl(text.data());
        EXPECT_STREQ(text.data(), c.expected) << c.url;
        EXPECT_TRUE(block.allZero()) << c.url;
    }
}

TEST_F(KxCryptTest, SecondRewriteAfterTheWipeKeepsThePassword)
{
    writeHandOverFile(name_ + "\n");
    HandOverBlock block(name_);
    ASSERT_TRUE(block.ok());
    block.put("real");
    auto text = locator("http://user:PLACE@server/a.tov");
    resolveKxCryptUrl(text.data());
    resolveKxCryptUrl(text.data());
    EXPECT_STREQ(text.data(), "http://user:real@server/a.tov");
}

TEST_F(KxCryptTest, UrlWithoutAtOrPasswordFieldIsLeftAsItIs)
{
    // No '@': the hand-over file is not even looked for.
    auto text = locator("http://server/a.tov");
    resolveKxCryptUrl(text.data());
    EXPECT_STREQ(text.data(), "http://server/a.tov");

    writeHandOverFile(name_);
    HandOverBlock block(name_);
    ASSERT_TRUE(block.ok());
    block.put("pw");
    auto noPassword = locator("http://user@server/a.tov");
    resolveKxCryptUrl(noPassword.data());
    EXPECT_STREQ(noPassword.data(), "http://user@server/a.tov");
    EXPECT_TRUE(block.allZero());
}

TEST_F(KxCryptTest, ReplacementThatDoesNotFitLeavesTheText)
{
    writeHandOverFile(name_);
    HandOverBlock block(name_);
    ASSERT_TRUE(block.ok());
    block.put(std::string(60, '/'));    // 180 characters once encoded
    const std::string url = "http://u:X@h/" + std::string(3950, 'a');
    auto text = locator(url);
    resolveKxCryptUrl(text.data());
    EXPECT_EQ(std::string(text.data()), url);
}

TEST_F(KxCryptTest, MissingFileOrBlockOrForeignBlockIsFileNotFound)
{
    const std::string url = "http://user:PLACE@server/a.tov";
    auto expectNotFound = [&](const char* what) {
        auto text = locator(url);
        const GError error = caughtError([&] { resolveKxCryptUrl(text.data()); });
        EXPECT_EQ(error.getType(), GError::System) << what;
        EXPECT_EQ(error.getText(), "File not found.") << what;
        EXPECT_EQ(std::string(text.data()), url) << what;
    };
    expectNotFound("no hand-over file");
    writeHandOverFile("");
    expectNotFound("empty hand-over file");
    writeHandOverFile(name_ + "\n");
    expectNotFound("no block of that name");
    writeHandOverFile(std::string(kKxCryptNameMax + 1, 'n'));
    expectNotFound("name longer than the limit");

    writeHandOverFile(name_);
    HandOverBlock block(name_);
    ASSERT_TRUE(block.ok());
    block.put(std::string(kKxCryptSecretMax + 1, 'p'));
    auto text = locator(url);
    EXPECT_EQ(caughtError([&] { resolveKxCryptUrl(text.data()); }).getType(), GError::System);
    EXPECT_EQ(std::string(text.data()), url);
    EXPECT_TRUE(block.allZero());
}

TEST_F(KxCryptTest, BlockOfAnotherUserIsNotRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the block to another user";
    writeHandOverFile(name_);
    HandOverBlock block(name_);
    ASSERT_TRUE(block.ok());
    block.put("theirs");
    const std::optional<std::string> object = Platform::sharedMemoryObjectName(name_.c_str());
    ASSERT_TRUE(object);
    ASSERT_EQ(::chown(("/dev/shm" + *object).c_str(), 65534, 65534), 0);

    SharedMemoryView view;
    EXPECT_EQ(view.open(name_.c_str(), kKxCryptBlockSize), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    auto text = locator("http://user:PLACE@server/a.tov");
    EXPECT_EQ(caughtError([&] { resolveKxCryptUrl(text.data()); }).getText(), "File not found.");
    EXPECT_STREQ(text.data(), "http://user:PLACE@server/a.tov");
    EXPECT_FALSE(block.allZero());
}

TEST_F(KxCryptTest, SwitchSetsTheFlag)
{
    processText("-kxcrypt", 15, 15);
    EXPECT_TRUE(getKxCryptFlag());
    const GError error = caughtError([] { processText("-KXCRYPT=1", 0, 20); });
    EXPECT_EQ(static_cast<std::uint32_t>(error.getId()), ERROR_SWITCH_USAGE_USE_AS_FOLLOWS);
    EXPECT_EQ(error.getText(), "Switch usage error, usage: -kxcrypt");
}

TEST(TrimTrailingCharacterTest, DropsTheRunAtTheEnd)
{
    EXPECT_EQ(trimTrailingCharacter("ABC   ", ' '), "ABC");
    EXPECT_EQ(trimTrailingCharacter("   ", ' '), "");
    EXPECT_EQ(trimTrailingCharacter("", ' '), "");
    EXPECT_EQ(trimTrailingCharacter(" A B ", ' '), " A B");
    EXPECT_EQ(trimTrailingCharacter("ABC", ' '), "ABC");
}

} // namespace
} // namespace Tovra::Testing
