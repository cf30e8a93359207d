#include "tovra/src/core/format/ImageCodec/ImagePassword.h"

#include "CodecFixture.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "tovra/src/core/format/ImageCodec/Crc16.h"
#include "tovra/src/core/base/MessageIds/ImageCodecMessageIds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace Tovra {
namespace {

using Testing::CodecFixture;

// Answers and records what the prompts were asked.
struct Script {
    bool canPrompt = true;
    std::deque<std::string> answers; // "" = cancelled
    std::deque<int> buttons;
    std::vector<std::uint32_t> asked;
    std::vector<std::uint32_t> requesters;
    std::vector<std::uint32_t> errors;
    std::vector<unsigned> pauses;
};
Script* gScript = nullptr;

void scriptPrompts(Script& script)
{
    gScript = &script;
    passwordPrompts() = PasswordPrompts{
        [] { return gScript->canPrompt; },
        [](std::string& text, std::uint32_t id) {
            gScript->asked.push_back(id);
            if (gScript->answers.empty())
                return false;
            text = gScript->answers.front();
            gScript->answers.pop_front();
            return !text.empty();
        },
        [](std::uint32_t textId, std::uint32_t, std::uint32_t) {
            gScript->requesters.push_back(textId);
            const int answer = gScript->buttons.empty() ? 1 : gScript->buttons.front();
            if (!gScript->buttons.empty())
                gScript->buttons.pop_front();
            return answer;
        },
        [](std::uint32_t id) { gScript->errors.push_back(id); },
        [](unsigned ms) { gScript->pauses.push_back(ms); },
    };
}

class ImagePassword : public CodecFixture {
protected:
    static std::uint32_t usageErrorOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const GError& error) {
            EXPECT_EQ(error.getType(), GError::Usage);
            return static_cast<std::uint32_t>(error.getId());
        }
        ADD_FAILURE() << "no error";
        return 0;
    }
    // A header block written under the password.
    static PasswordBlock headerFor(const char* password)
    {
        PwdSetPassword(password, 1);
        PasswordBlock block;
        PwdWriteInit(block.bytes);
        return block;
    }
};

// The table entries are CRC-CCITT steps from the fixed start, as Python's
// binascii computes them.
TEST_F(ImagePassword, Crc16TableMatchesBinascii)
{
    initCrc16Table();
    const std::string command = "python3 -c \"import binascii;print(' '.join(str(binascii.crc_hqx(bytes([i]), " +
                                std::to_string(CRC16_TABLE_START) + ")) for i in range(256)))\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    for (int i = 0; i < 256; ++i) {
        unsigned expected = 0;
        ASSERT_EQ(std::fscanf(pipe, "%u", &expected), 1);
        EXPECT_EQ(crc16Table()[i], expected) << i;
        EXPECT_EQ(crc16TableEntry(static_cast<std::uint8_t>(i), 0x1021, CRC16_TABLE_START), expected);
    }
    ::pclose(pipe);
    // Each entry differs from the plain table's by the same value.
    const std::uint16_t shift = crc16Table()[0] ^ crc16TableEntry(0, 0x1021, 0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(crc16Table()[i] ^ crc16TableEntry(static_cast<std::uint8_t>(i), 0x1021, 0), shift);
}

// The key, the marker and the scrambler are the format: the header block of
// a fixed password is pinned byte for byte.
TEST_F(ImagePassword, GoldenHeaderBlockAndKey)
{
    const std::uint32_t crc = crc32Update(0, "SECRET", 6);
    EXPECT_EQ(ConvertPassword("SECRET", 6), static_cast<std::uint16_t>((crc >> 16) ^ (crc & 0xFFFF)));
    const PasswordBlock block = headerFor("secret");
    const std::uint8_t golden[kPasswordBlockSize] = {1,   125, 106, 85,  122, 178, 147, 190, 7,
                                                     163, 71,  188, 6,   165, 83,  102, 122, 135,
                                                     84,  37,  208, 10,  74,  30,  101, 80};
    EXPECT_EQ(std::memcmp(block.bytes, golden, kPasswordBlockSize), 0)
        << testing::PrintToString(std::vector<int>(block.bytes, block.bytes + kPasswordBlockSize));
    EXPECT_EQ(block.bytes[0], 1);

    // The two fields are scrambled separately from the key.
    std::uint8_t check[kPasswordCheckSize];
    std::memcpy(check, PASSWORD_MARKER, kPasswordCheckSize);
    Encode(check, kPasswordCheckSize, currentPasswordKey());
    EXPECT_EQ(std::memcmp(block.bytes + 1, check, kPasswordCheckSize), 0);
    std::uint8_t run[25] = {};
    std::memcpy(run, PASSWORD_MARKER, kPasswordCheckSize);
    std::memcpy(run + kPasswordCheckSize, "SECRET", 6);
    Encode(run, 25, currentPasswordKey());
    EXPECT_NE(std::memcmp(block.bytes + 1, run, 25), 0);
    Decode(run, 25, currentPasswordKey());
    EXPECT_EQ(std::memcmp(run + kPasswordCheckSize, "SECRET", 6), 0);

    // Scrambling is a key stream over each call: Encode then Decode gives
    // the data back; each record starts again from the key.
    std::vector<std::uint8_t> record(3000);
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> copy = record;
    PwdEncrypt(copy.data(), 3000);
    EXPECT_NE(copy, record);
    std::vector<std::uint8_t> again = record;
    PwdEncrypt(again.data(), 3000);
    EXPECT_EQ(again, copy);
    PwdDecrypt(copy.data(), 3000);
    EXPECT_EQ(copy, record);

    // Unprotected: 26 zero bytes and no scrambling.
    PwdSetPassword(nullptr, 0);
    PasswordBlock plain;
    std::memset(plain.bytes, 0xAA, kPasswordBlockSize);
    PwdWriteInit(plain.bytes);
    EXPECT_EQ(plain.bytes[0] | plain.bytes[13] | plain.bytes[25], 0);
    copy = record;
    PwdEncrypt(copy.data(), 3000);
    EXPECT_EQ(copy, record);
}

TEST_F(ImagePassword, HeaderChecks)
{
    const PasswordBlock secret = headerFor("Secret");

    // The same letters in any case give the same key.
    PwdSetPassword("SECRET", 1);
    EXPECT_NO_THROW(PwdChkHeader(secret.bytes));
    EXPECT_TRUE(PasswordCorrect());

    Script script;
    scriptPrompts(script);
    PwdSetPassword("WRONG", 1);
    EXPECT_EQ(usageErrorOf([&] { PwdChkHeader(secret.bytes); }), ERROR_INCORRECT_PASSWORD_FOR_IMAGE_FILE);
    EXPECT_EQ(script.requesters, std::vector<std::uint32_t>{REQ_INCORECT_PASSWORDS_TOVRA_WILL_EXIT});
    EXPECT_EQ(currentPasswordKey(), 0);

    // A password for an image that needs none, before any data.
    PasswordBlock none;
    PwdSetPassword("SECRET", 1);
    EXPECT_EQ(usageErrorOf([&] { PwdChkHeader(none.bytes); }), ERROR_IMAGE_DOES_NOT_NEED_PASSWORD);
    PwdSetPassword(nullptr, 1);
    EXPECT_NO_THROW(PwdChkHeader(none.bytes));
    EXPECT_FALSE(isPasswordProtected());

    // Nobody to ask.
    script.canPrompt = false;
    PwdSetPassword(nullptr, 0);
    EXPECT_EQ(usageErrorOf([&] { PwdChkHeader(secret.bytes); }), ERROR_NO_PASSWORD_FOR_PROTECTED_FILE);
    EXPECT_TRUE(script.asked.empty());
}

TEST_F(ImagePassword, PromptedOnReadingAtMostThreeTimes)
{
    const PasswordBlock secret = headerFor("secret");
    const struct {
        const char* what;
        std::deque<std::string> answers;
        std::deque<int> buttons;
        bool accepted;
        std::vector<unsigned> pauses;
    } cases[] = {
        {"right at once", {"secret"}, {}, true, {}},
        {"right the third time", {"a", "b", "SECRET"}, {0, 0}, true, {1000, 1500}},
        {"three wrong", {"a", "b", "c"}, {0, 0}, false, {1000, 1500}},
        {"no more tries wanted", {"a"}, {1}, false, {1000}},
        {"nothing entered", {""}, {}, false, {}},
    };
    for (const auto& c : cases) {
        Script script;
        script.answers = c.answers;
        script.buttons = c.buttons;
        scriptPrompts(script);
        PwdSetPassword(nullptr, 0);
        if (c.accepted) {
            EXPECT_NO_THROW(PwdChkHeader(secret.bytes)) << c.what;
            EXPECT_EQ(currentPasswordKey(), ConvertPassword("SECRET", 6)) << c.what;
        } else {
            EXPECT_EQ(usageErrorOf([&] { PwdChkHeader(secret.bytes); }), ERROR_NO_PASSWORD_FOR_PROTECTED_FILE)
                << c.what;
            EXPECT_EQ(currentPasswordKey(), 0) << c.what;
        }
        EXPECT_EQ(script.pauses, c.pauses) << c.what;
    }
}

TEST_F(ImagePassword, PromptedOnWriting)
{
    Script script;
    // Cancelled and asked again, then two that differ, then a match.
    script.answers = {"", "one", "two", "pass", "pass"};
    script.buttons = {0};
    scriptPrompts(script);
    PwdSetPassword(nullptr, 1);
    PasswordBlock block;
    PwdWriteInit(block.bytes);
    EXPECT_EQ(script.requesters, std::vector<std::uint32_t>{REQ_INVALID_PASSWORD_ENTER_ANOTHER});
    EXPECT_EQ(script.errors, std::vector<std::uint32_t>{ERROR_PASWORDS_DO_NOT_MATCH});
    EXPECT_EQ(currentPasswordKey(), ConvertPassword("PASS", 4));
    PwdSetPassword("pass", 1);
    EXPECT_NO_THROW(PwdChkHeader(block.bytes));

    // Cancelled and not asked again; batch; no interface.
    Script refuse;
    refuse.buttons = {1};
    scriptPrompts(refuse);
    PwdSetPassword(nullptr, 1);
    EXPECT_EQ(usageErrorOf([&] { PwdWriteInit(block.bytes); }), ERROR_NO_PASSWORD_FOR_PROTECTED_FILE);
    passwordPrompts() = defaultPasswordPrompts();
    legacyRunFlags().batch = true;
    EXPECT_EQ(usageErrorOf([&] { PwdWriteInit(block.bytes); }), ERROR_NO_PASSWORD_FOR_PROTECTED_FILE);
    legacyRunFlags().batch = false;
    EXPECT_EQ(usageErrorOf([&] { PwdWriteInit(block.bytes); }), ERROR_NO_PASSWORD_FOR_PROTECTED_FILE);

    // The engine's reset keeps the flag and drops the key.
    PwdSetPassword("pass", 1);
    resetPasswordKey();
    EXPECT_TRUE(isPasswordProtected());
    EXPECT_EQ(currentPasswordKey(), 0);
}

// The password never reaches an error text or the warnings.
TEST_F(ImagePassword, NeverShown)
{
    const PasswordBlock block = headerFor("Hidden42");
    for (const char* given : {"Wrong", "hidden"}) {
        PwdSetPassword(given, 1);
        try {
            PwdChkHeader(block.bytes);
        } catch (const GError& error) {
            for (const char* secret : {"Hidden42", "HIDDEN42", "WRONG", "Wrong"}) {
                EXPECT_EQ(error.getText().find(secret), std::string::npos);
                EXPECT_EQ(error.getReportText().find(secret), std::string::npos);
            }
        }
    }
    // The block holds no clear text of it.
    const std::string bytes(reinterpret_cast<const char*>(block.bytes), kPasswordBlockSize);
    EXPECT_EQ(bytes.find("HIDDEN"), std::string::npos);
}

} // namespace
} // namespace Tovra
