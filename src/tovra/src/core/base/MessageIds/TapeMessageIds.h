// Ids of the tape driver's and the tape and CD/DVD devices' messages.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t MSG_TAPE_HOST_TARGET_UNKNOWN_DEVICE = 0x1BF7C1;
inline constexpr std::uint32_t MSG_TAPE_HOST_TARGET = 0x1BF7C2;
inline constexpr std::uint32_t ERROR_TAPE_DEVICE_RESET_FAILED = 0x1BF7C3;
inline constexpr std::uint32_t ERROR_UNKNOWN_COMMAND_XXX = 0x1BF7C4;
inline constexpr std::uint32_t REQ_TAPE_TXT_TIMEOUT_OCCURED_DURING_IO = 0x1BF7C5;
inline constexpr std::uint32_t REQ_TAPE_IO_PROBLEM_TITLE = 0x1BF7C6;
inline constexpr std::uint32_t BUTTONS_ABORT_WAIT_FAIL = 0x1BF7C7;
inline constexpr std::uint32_t ERROR_TAPE_IO_TIMEOUT = 0x1BF7C8;
inline constexpr std::uint32_t ERROR_TAPE_SCSI_ADAPTOR_FAILURE = 0x1BF7C9;
inline constexpr std::uint32_t ERROR_TAPE_SCSI_DEVICE_FAILURE = 0x1BF7CA;
inline constexpr std::uint32_t ERROR_TAPE_WRITE_ERROR = 0x1BF7CB;
inline constexpr std::uint32_t ERROR_TAPE_READ_ERROR = 0x1BF7CC;
inline constexpr std::uint32_t MSG_TAPE_DEVICE_WRITE_PROTECTED = 0x1BF7CD;
inline constexpr std::uint32_t MSG_TAPE_MEDIA_CHANGED = 0x1BF7CE;
inline constexpr std::uint32_t MSG_TAPE_INCOMPATIBLE_MEDIUM = 0x1BF7CF;
inline constexpr std::uint32_t MSG_TAPE_LENGTH_ERROR = 0x1BF7D0;
inline constexpr std::uint32_t MSG_TAPE_MEDIUM_NOT_PRESENT = 0x1BF7D1;
inline constexpr std::uint32_t ERROR_TAPE_READ_WRITE_PAST_END_OF_MEDIUM = 0x1BF7D2;
inline constexpr std::uint32_t MSG_TAPE_ERROR_RECOVERED = 0x1BF7D3;
inline constexpr std::uint32_t ERROR_TAPE_HARDWARE_DETECTED_INTERNAL_ERR = 0x1BF7D4;
inline constexpr std::uint32_t REQ_TAPE_TXT_UNHANDLED_CONDITION_OCCURED = 0x1BF7D5;
inline constexpr std::uint32_t REQ_TAPE_IGNORE_TITLE = 0x1BF7D6;
inline constexpr std::uint32_t ERROR_TAPE_CMD_FAILED = 0x1BF7D7;
inline constexpr std::uint32_t IO_MSG_TAPE_TITLE = 0x1BF7D8;
inline constexpr std::uint32_t IO_MSG_TAPE_TXT_WAITING_FOR_RESERVATION = 0x1BF7D9;
inline constexpr std::uint32_t REQ_TAPE_TXT_CANNOT_RESERVE_DEVICE = 0x1BF7DA;
inline constexpr std::uint32_t REQ_TAPE_RESET_TITLE = 0x1BF7DB;
inline constexpr std::uint32_t BUTTONS_NO_RESET = 0x1BF7DC;
inline constexpr std::uint32_t MSG_TAPE_WAITING_FOR_RESPONSE = 0x1BF7DD;
inline constexpr std::uint32_t IO_MSG_TAPE_TXT_LOADING_TAPE = 0x1BF7DE;
inline constexpr std::uint32_t IO_MSG_TAPE_TXT_REWINDING_TAPE = 0x1BF7DF;
inline constexpr std::uint32_t ERROR_TAPE_UNABLE_TO_CONFIGURE = 0x1BF7E0;
inline constexpr std::uint32_t TXT_TAPE_BUFFERSIZE = 0x1BF7E1;
inline constexpr std::uint32_t REQ_TAPE_TITLE_BSIZE = 0x1BF7E2;
inline constexpr std::uint32_t BUTTON_OK = 0x1BF7E3;
inline constexpr std::uint32_t ERROR_NO_TAPE_DRIVES_FOUND = 0x1BF7E4;
inline constexpr std::uint32_t ERROR_DEVICE_IS_NOT_PRESENT_OR_RESPONDING = 0x1BF7E5;
inline constexpr std::uint32_t ERROR_TAPE_ERRORS_DETECTED = 0x1BF7E6;
inline constexpr std::uint32_t ERROR_COULD_NOT_WRITE_TO_TAPE = 0x1BF7E7;
inline constexpr std::uint32_t TXT_CD_R_INVALID_DRIVE = 0x1BF7E8;

// The CD/DVD device's discs, questions and failures.
inline constexpr std::uint32_t REQ_NOT_FIRST_CD = 0x1BF850;
inline constexpr std::uint32_t REQ_CDR_DISK_TITLE = 0x1BF851;
inline constexpr std::uint32_t BUTTONS_RETRY_CANCEL = 0x1BF852;
inline constexpr std::uint32_t TXT_NON_TOVRA_CD = 0x1BF853;
inline constexpr std::uint32_t TXT_NO_CD_R_DISC_IN_DRIVE = 0x1BF854;
inline constexpr std::uint32_t TXT_CD_READ_ERROR = 0x1BF855;
inline constexpr std::uint32_t ERROR_CD_R_UNKNOWN_ERROR_CODE = 0x1BF856;
inline constexpr std::uint32_t TXT_CD_R_DISC_NOT_BLANK = 0x1BF857;
inline constexpr std::uint32_t QUESTION_OVERWRITE_DISC = 0x1BF858;
inline constexpr std::uint32_t MSG_WAITING_FOR_CDDRIVE = 0x1BF859;
inline constexpr std::uint32_t MSG_ERASING = 0x1BF85A;
inline constexpr std::uint32_t ERROR_CANNOT_ERASE_DISC = 0x1BF85B;
inline constexpr std::uint32_t ERROR_WRITE_TO_CD_R_FAILED = 0x1BF85C;
inline constexpr std::uint32_t REQ_NEW_CD_R_NEEDED_TXT_INSERT = 0x1BF85D;
inline constexpr std::uint32_t REQ_NEW_CD_R_NEEDED_TITLE = 0x1BF85E;
inline constexpr std::uint32_t BUTTONS_OK_CANCEL = 0x1BF85F;
inline constexpr std::uint32_t REQ_ARE_YOU_SURE_TXT = 0x1BF860;
inline constexpr std::uint32_t REQ_ARE_YOU_SURE_TITLE = 0x1BF861;
inline constexpr std::uint32_t ERROR_USER_CANCELED = 0x1BF862;
inline constexpr std::uint32_t MSG_CONTINUING = 0x1BF863;
inline constexpr std::uint32_t MSG_INVALID_CD_R_DISC = 0x1BF864;
inline constexpr std::uint32_t ERROR_CANNOT_START_NEW_DISC = 0x1BF865;
inline constexpr std::uint32_t MSG_CLOSING_CD_R_SESSION = 0x1BF866;
inline constexpr std::uint32_t ERROR_CLOSING_CD_R_SESSION = 0x1BF867;
inline constexpr std::uint32_t ERROR_UNABLE_TO_SET_BOOT_IMAGE_FOR_CD_R = 0x1BF868;

} // namespace Tovra
