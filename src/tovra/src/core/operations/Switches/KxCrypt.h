// The credential hand-over for web images: a password placeholder in an
// http(s) URL is replaced by the text another program left in a named
// shared-memory block, whose name it wrote into "X:\kxcrypt.txt".
#pragma once

#include "Win32/TextTrim.h"

#include <cstddef>
#include <string>

namespace Tovra {

// Set by the kxcrypt switch; read by the CLONE parser.
bool getKxCryptFlag();
void setKxCryptFlag(bool on);

// Handler of the kxcrypt switch (no argument).
void handleKxCryptSwitch(const char* name, char* text, char* rest);

// Buffer size of a CLONE source or destination text.
inline constexpr std::size_t kCloneLocatorSize = 4126;
inline constexpr std::size_t kKxCryptBlockSize = 256;
inline constexpr std::size_t kKxCryptNameMax = 99;
inline constexpr std::size_t kKxCryptSecretMax = 63;
inline constexpr const char* kKxCryptFileName = "X:\\kxcrypt.txt";

// Rewrites text (a NUL-terminated text in a buffer of size bytes, normally
// kCloneLocatorSize) in place: the password field of the URL gets the
// handed-over text, percent-encoded. Raises ERROR_CODE_FILE_NOT_FOUND
// (system error) when the hand-over file or the block cannot be read; the
// text is unchanged then.
void resolveKxCryptUrl(char* text, std::size_t size = kCloneLocatorSize);

// The string helper kept beside the hand-over; the drive access back-ends use it.
using Win32::trimTrailingCharacter;

} // namespace Tovra
