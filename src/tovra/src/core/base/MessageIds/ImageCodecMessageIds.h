// Ids of the program's messages (table 0x1B) of image compression and the
// image password. Their texts are registered with the image password code.
#pragma once

#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t MSG_DECOMPRESSION_ERROR = 0x1BFE01;
inline constexpr std::uint32_t QUESTION_DECOMPRESSION_ERROR_ABORT = 0x1BFE02;
inline constexpr std::uint32_t ERROR_NO_PASSWORD_FOR_PROTECTED_FILE = 0x1BFE03;
inline constexpr std::uint32_t MSG_ENTER_PASSWORD = 0x1BFE04;
inline constexpr std::uint32_t MSG_CONFIRM_PASSWORD = 0x1BFE05;
inline constexpr std::uint32_t REQ_INVALID_PASSWORD_ENTER_ANOTHER = 0x1BFE06;
inline constexpr std::uint32_t REQ_INVALID_PASSWORD_TITLE = 0x1BFE07;
inline constexpr std::uint32_t ERROR_PASWORDS_DO_NOT_MATCH = 0x1BFE08;
inline constexpr std::uint32_t ERROR_IMAGE_DOES_NOT_NEED_PASSWORD = 0x1BFE09;
inline constexpr std::uint32_t REQ_INCORECT_PASSWORDS_TOVRA_WILL_EXIT = 0x1BFE0A;
inline constexpr std::uint32_t REQ_INCORRECT_PASSWORD_TITLE = 0x1BFE0B;
inline constexpr std::uint32_t BUTTON_EXIT = 0x1BFE0C;
inline constexpr std::uint32_t ERROR_INCORRECT_PASSWORD_FOR_IMAGE_FILE = 0x1BFE0D;
inline constexpr std::uint32_t REQ_INCORECT_PASSWORD_TRY_AGAIN = 0x1BFE0E;
inline constexpr std::uint32_t REQ_GENERIC_ERROR_TITLE = 0x1BFE0F;

// Numbered codes of the compressor.
inline constexpr int kCompressionErrorRecord = 19205;
inline constexpr int kCompressionOverrun = 19210;
inline constexpr int kCompressionErrorPart = 19215;
inline constexpr int kDecompressionError = 19225;
inline constexpr int kDecompressionOverrun = 19230;
inline constexpr int kDecompressCorruption = 19240;
// The code of a failed LZW3 block.
inline constexpr int kLzw3DecodeFailed = 10;

} // namespace Tovra
