// The image password: a text of up to 10 characters turned into a 16-bit
// key from which every data record and CRC record of the image is scrambled.
// This is a scrambling fixed by the image format, not encryption. The header
// carries a 26-byte block by which a reader checks a password: the protected
// flag, a known marker scrambled from the key, and the password field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra {

inline constexpr std::size_t kImagePasswordMax = 10;
inline constexpr std::size_t kPasswordBlockSize = 26;
inline constexpr std::size_t kPasswordCheckOffset = 1;
inline constexpr std::size_t kPasswordCheckSize = 15;
inline constexpr std::size_t kPasswordFieldOffset = 16;
// 14 characters; images are checked only with the same text.
inline constexpr char PASSWORD_MARKER[] = "TOVRA PASSWORD";
static_assert(sizeof(PASSWORD_MARKER) == 15);

struct PasswordBlock {
    std::uint8_t bytes[kPasswordBlockSize] = {};
};

// The block becomes {protected, 25 zero bytes}, the key 0; a non-empty text
// (its first 10 characters, upper-cased) sets the key and both scrambled
// fields. The text is not kept.
void PwdSetPassword(const char* text, int protectedFlag);
bool isPasswordProtected();
// The engine's reset between operations: the flag stays, the key goes.
void resetPasswordKey();

// (c >> 16) XOR (c & 0xFFFF) of the image CRC-32 c of the text from 0.
std::uint16_t ConvertPassword(const char* text, std::size_t length);

// Fills a new image header's block; asks for the password when one is
// needed and can be asked for.
void PwdWriteInit(std::uint8_t* headerBlock);
// Takes a read header's block and makes sure the right key is known.
void PwdChkHeader(const std::uint8_t* headerBlock);
bool PasswordCorrect();

// Scramble or unscramble in place from the current key when the current
// block is protected; each call starts again from the key.
void PwdEncrypt(std::uint8_t* bytes, std::uint16_t length);
void PwdDecrypt(std::uint8_t* bytes, std::uint16_t length);
void Encode(std::uint8_t* bytes, std::uint16_t length, std::uint16_t key);
void Decode(std::uint8_t* bytes, std::uint16_t length, std::uint16_t key);

// The current state, for the writers that scramble on other threads.
const PasswordBlock& currentPasswordBlock();
std::uint16_t currentPasswordKey();

// How the password is asked for; tests replace them.
struct PasswordPrompts {
    // Someone can answer a prompt (not batch, the interface exists).
    bool (*canPrompt)();
    // Upper-cased answer of at most 10 characters; false when none.
    bool (*getPassword)(std::string& text, std::uint32_t promptId);
    // The chosen button's index from 0.
    int (*requester)(std::uint32_t textId, std::uint32_t buttonsId, std::uint32_t titleId);
    void (*showError)(std::uint32_t messageId);
    void (*pause)(unsigned milliseconds);
};
PasswordPrompts& passwordPrompts();
PasswordPrompts defaultPasswordPrompts();

} // namespace Tovra
