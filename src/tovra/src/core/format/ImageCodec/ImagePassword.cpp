/*
 * Holds the image password as a 16-bit key and a header block, and scrambles bytes with a stream
 * driven by the CRC-16 table. Everything works on the one state(): PwdSetPassword starts it
 * afresh, PwdWriteInit asks for a missing password and fills the header of a new image, and
 * PwdChkHeader takes over the block of an existing image and tests the key against its marker.
 * Questions to the user go through the function table of passwordPrompts. In both header calls a
 * key of 0 means that no password is known yet.
 */
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/Crc16.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/ImageCodecMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "Utilities/StringTable.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

namespace Tovra {


namespace {

constexpr const char kClassName[] = "ImagePassword";
constexpr int kButtonNo = 1;
constexpr int kCheckTries = 3;
// Waits 1000 ms before the second try and 1500 ms before the third; the first try starts at once.
constexpr unsigned kTryPauseMs[kCheckTries] = {0, 1000, 1500};

struct PasswordState {
    PasswordBlock block;
    std::uint16_t key = 0;
};

PasswordState& state()
{
    static PasswordState instance;
    return instance;
}

void wipe(std::string& text)
{
    // The zeros go in first, because clear() by itself need not overwrite the characters.
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

// Wipes a prompt's answer however the caller is left.
struct WipedText {
    std::string text;
    ~WipedText() { wipe(text); }
};

// The low byte of r masks each data byte, and the scrambled byte c feeds the next r in both
// directions, which keeps decoding in step with encoding. With key 0x1234, a byte 0x41 becomes
// 0x75 (0x41 ^ 0x34), and the next r is 0x3400 ^ table[0x67], the index being 0x12 ^ 0x75.
void scramble(std::uint8_t* bytes, std::uint16_t length, std::uint16_t key, bool encode)
{
    initCrc16Table();
    const std::uint16_t* table = crc16Table();
    unsigned r = key;
    for (std::uint16_t i = 0; i < length; ++i) {
        std::uint8_t c;
        if (encode) {
            c = static_cast<std::uint8_t>(bytes[i] ^ (r & 0xFFu));
            bytes[i] = c;
        } else {
            c = bytes[i];
            bytes[i] = static_cast<std::uint8_t>(c ^ (r & 0xFFu));
        }
        r = ((r << 8) & 0xFFFFu) ^ table[((r >> 8) ^ c) & 0xFFu];
    }
}

// Key, marker and password field from an upper-cased text; a key of 0
// leaves the block without them.
void setFromText(const std::string& upper)
{
    PasswordState& s = state();
    s.key = ConvertPassword(upper.data(), upper.size());
    if (s.key == 0)
        return;
    std::uint8_t* check = s.block.bytes + kPasswordCheckOffset;
    std::memcpy(check, PASSWORD_MARKER, kPasswordCheckSize);
    std::uint8_t* field = s.block.bytes + kPasswordFieldOffset;
    std::memcpy(field, upper.data(), std::min(upper.size(), kImagePasswordMax));
    // PwdEncrypt acts only with the protected flag set and reads the key from the state, so both
    // must be in place before this. The two calls each start again from the key; PasswordCorrect
    // can thus decode the marker without the field.
    PwdEncrypt(check, kPasswordCheckSize);
    PwdEncrypt(field, kImagePasswordMax);
}

// Makes passwords independent of case and drops characters past kImagePasswordMax. The cast to
// unsigned char is needed because toupper is undefined for other negative values than EOF.
std::string upperCased(const char* text)
{
    std::string upper(text, std::min(std::strlen(text), kImagePasswordMax));
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

[[noreturn]] void noPassword()
{
    raiseUsageError(static_cast<int>(ERROR_NO_PASSWORD_FOR_PROTECTED_FILE));
}

bool defaultCanPrompt()
{
    return !legacyRunFlags().batch && getInterfaceCallback().canPrompt();
}

bool defaultGetPassword(std::string& text, std::uint32_t promptId)
{
    return getQuestionCallback().getPassword(text, getMessageText(promptId).c_str(),
                                             static_cast<int>(kImagePasswordMax));
}

int defaultRequester(std::uint32_t textId, std::uint32_t buttonsId, std::uint32_t titleId)
{
    return getQuestionCallback().requesterMsg(textId, kButtonNo, buttonsId, titleId);
}

void defaultShowError(std::uint32_t messageId)
{
    ShowErrorMessage(static_cast<int>(messageId));
}

void defaultPause(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

PasswordPrompts defaultPasswordPrompts()
{
    return {&defaultCanPrompt, &defaultGetPassword, &defaultRequester, &defaultShowError, &defaultPause};
}

PasswordPrompts& passwordPrompts()
{
    static PasswordPrompts prompts = defaultPasswordPrompts();
    return prompts;
}

// Folds the CRC-32 of the text to 16 bits: 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C. A result of
// 0 is treated by the callers as no key.
std::uint16_t ConvertPassword(const char* text, std::size_t length)
{
    const std::uint32_t c = crc32Update(0, text, static_cast<std::int32_t>(length));
    return static_cast<std::uint16_t>((c >> 16) ^ (c & 0xFFFFu));
}

void Encode(std::uint8_t* bytes, std::uint16_t length, std::uint16_t key)
{
    scramble(bytes, length, key, true);
}

void Decode(std::uint8_t* bytes, std::uint16_t length, std::uint16_t key)
{
    scramble(bytes, length, key, false);
}

void PwdSetPassword(const char* text, int protectedFlag)
{
    Core::TraceScope scope(kClassName, "PwdSetPassword");
    PasswordState& s = state();
    // Clears any earlier key, so that a null or empty text leaves none. The flag is set next,
    // before setFromText, whose scrambling depends on it.
    s = PasswordState{};
    s.block.bytes[0] = protectedFlag != 0 ? 1 : 0;
    if (text != nullptr && text[0] != '\0') {
        const WipedText upper{upperCased(text)};
        setFromText(upper.text);
    }
}

bool isPasswordProtected()
{
    return state().block.bytes[0] != 0;
}

void resetPasswordKey()
{
    // Forgets the key but keeps the protected flag, so the next PwdWriteInit for a protected image
    // has to ask again.
    PwdSetPassword(nullptr, isPasswordProtected() ? 1 : 0);
}

const PasswordBlock& currentPasswordBlock()
{
    return state().block;
}

std::uint16_t currentPasswordKey()
{
    return state().key;
}

void PwdEncrypt(std::uint8_t* bytes, std::uint16_t length)
{
    if (isPasswordProtected())
        Encode(bytes, length, state().key);
}

void PwdDecrypt(std::uint8_t* bytes, std::uint16_t length)
{
    if (isPasswordProtected())
        Decode(bytes, length, state().key);
}

bool PasswordCorrect()
{
    std::uint8_t check[kPasswordCheckSize];
    // Decodes a copy, so that the block in the state stays scrambled and can be tested again with
    // another key.
    std::memcpy(check, state().block.bytes + kPasswordCheckOffset, kPasswordCheckSize);
    PwdDecrypt(check, kPasswordCheckSize);
    return std::strncmp(reinterpret_cast<const char*>(check), PASSWORD_MARKER, kPasswordCheckSize) == 0;
}

void PwdWriteInit(std::uint8_t* headerBlock)
{
    Core::TraceScope scope(kClassName, "PwdWriteInit");
    PasswordState& s = state();
    if (!isPasswordProtected()) {
        // An image without a password gets a block of zeros, whose first byte is the cleared
        // protected flag.
        std::memset(headerBlock, 0, kPasswordBlockSize);
        return;
    }
    const PasswordPrompts& prompts = passwordPrompts();
    // Nobody to answer: never wait for a prompt that cannot be shown.
    if (s.key == 0 && !prompts.canPrompt())
        noPassword();
    // Runs until a key is set or the user gives up. A text whose key comes out as 0 leaves s.key
    // unchanged, so the question is asked again.
    while (s.key == 0) {
        WipedText first;
        WipedText second;
        if (!prompts.getPassword(first.text, MSG_ENTER_PASSWORD)
            || !prompts.getPassword(second.text, MSG_CONFIRM_PASSWORD)) {
            if (prompts.requester(REQ_INVALID_PASSWORD_ENTER_ANOTHER, BUTTONS_YES_NO, REQ_INVALID_PASSWORD_TITLE)
                == kButtonNo)
                noPassword();
            continue;
        }
        // Compared as typed, before upper-casing: "abc" and "ABC" are refused here although both
        // would give the same key.
        if (first.text != second.text) {
            prompts.showError(ERROR_PASWORDS_DO_NOT_MATCH);
            continue;
        }
        WipedText upper{upperCased(first.text.c_str())};
        setFromText(upper.text);
    }
    std::memcpy(headerBlock, s.block.bytes, kPasswordBlockSize);
}

void PwdChkHeader(const std::uint8_t* headerBlock)
{
    Core::TraceScope scope(kClassName, "PwdChkHeader");
    PasswordState& s = state();
    // Only the block is replaced; the key still comes from an earlier PwdSetPassword, if one was
    // given, and is tested below against this image's marker.
    std::memcpy(s.block.bytes, headerBlock, kPasswordBlockSize);
    if (!isPasswordProtected()) {
        if (s.key != 0)
            raiseUsageError(static_cast<int>(ERROR_IMAGE_DOES_NOT_NEED_PASSWORD));
        return;
    }
    const PasswordPrompts& prompts = passwordPrompts();
    if (s.key != 0) {
        if (PasswordCorrect())
            return;
        // Cleared before the message and the error, so that the wrong key is not left in the state
        // for later calls.
        s.key = 0;
        prompts.requester(REQ_INCORECT_PASSWORDS_TOVRA_WILL_EXIT, BUTTON_EXIT, REQ_INCORRECT_PASSWORD_TITLE);
        raiseUsageError(static_cast<int>(ERROR_INCORRECT_PASSWORD_FOR_IMAGE_FILE));
    }
    if (!prompts.canPrompt())
        noPassword();
    for (int attempt = 0; attempt < kCheckTries; ++attempt) {
        if (attempt > 0) {
            prompts.pause(kTryPauseMs[attempt]);
            if (prompts.requester(REQ_INCORECT_PASSWORD_TRY_AGAIN, BUTTONS_YES_NO, REQ_GENERIC_ERROR_TITLE)
                == kButtonNo)
                noPassword();
        }
        WipedText answer;
        // A cancelled prompt or an empty answer ends the check at once, even if tries are left.
        if (!prompts.getPassword(answer.text, MSG_ENTER_PASSWORD) || answer.text.empty())
            noPassword();
        const WipedText upper{upperCased(answer.text.c_str())};
        // The candidate has to be stored first, because PasswordCorrect decodes with the key in
        // the state; a failed one is set back to 0 below.
        s.key = ConvertPassword(upper.text.data(), upper.text.size());
        if (s.key != 0 && PasswordCorrect())
            return;
        s.key = 0;
    }
    noPassword();
}

} // namespace Tovra
