// Texts of the messages of the CRC32, CHKIMG and CVTAREA parsers and of the
// settings file: they are raised (with their ids, SwitchMessageIds.h) or
// shown with their text.
#pragma once

namespace Tovra::GroupMessages {

// Shared by the sub-option parsers.
inline constexpr const char* kUnknownKeyword = "Unknown keyword: %s";                         // ERROR_UNKNOWN_KEYWORD
inline constexpr const char* kSourcePartitionLt1 = "Invalid source partition specified";        // ERROR_SOURCE_PARTITION_LT1
inline constexpr const char* kExpectedColonInSrc = "Expected ':' in SRC";                       // ERROR_EXPECTED_COLON_IN_SRC

// CRC32.
inline constexpr const char* kComaExpectedAfterCrc32 = "Expecting ',' after CRC32 keyword\n";   // ERROR_COMA_EXPECTED_AFTER_CRC32
inline constexpr const char* kUnknownCrc32Mode = "Unknown CRC32 mode";                          // ERROR_UNKNOWN_CRC32_MODE
inline constexpr const char* kCrcfilePartitionLt1 = "invalid crcfile partition specified";      // ERROR_CRCFILE_PARTITION_LT1

// CHKIMG.
inline constexpr const char* kComaExpectedAfterChkimg = "Expecting ',' after CHKIMG keyword\n"; // ERROR_COMA_EXPECTED_AFTER_CHKIMG
inline constexpr const char* kLfoInvalidFilePath = "The specified file path was invalid";      // ERROR_LFO_INVALID_FILE_PATH

// CVTAREA.
inline constexpr const char* kComaExpectedAfterCvtarea = "Expecting ',' after CVTAREA keyword\n"; // ERROR_COMA_EXPECTED_AFTER_CVTAREA
inline constexpr const char* kNumberExpected = "Expecting number but found %s";                 // ERROR_NUMBER_EXPECTED
inline constexpr const char* kCvtTypeExpected = "Expecting size type (%%DISK, %%FREE, KB, MB, GB)"; // ERROR_CVTTYPE_EXPECTED
inline constexpr const char* kCvtTypeExpectedButFound =
    "Expecting size type (%%DISK, %%FREE, KB, MB, GB) but found %s";                           // ERROR_CVTTYPE_EXPECTED_BUT_FOUND

// The settings file.
inline constexpr const char* kUnknownIniKeyword =
    "An unknown or obsolete keyword (%s) was present in tovra.ini.\n"
    "Please delete tovra.ini, then recreate it with this version of |l.";                      // ERROR_UNKNOWN_INI_KEYWORD
inline constexpr const char* kErrorReadingFile = "Error reading %s.\n";                         // ERROR_READING_FILE
inline constexpr const char* kUnableToOpenIniFile = "Unable to open INI file. Access denied.";  // MSG_UNABLE_TO_OPEN_INI_FILE_ACCESS_DENIED
inline constexpr const char* kErrorSavingIni = "Error saving INI file";                         // ERROR_SAVING_INI
inline constexpr const char* kButtonOk = "&OK";                                                 // BUTTON_OK
inline constexpr const char* kErrorWritingSettings = "Error writing settings to |In file!";      // MSG_ERROR_WRITING_SETTINGS_TO_INI_FILE
inline constexpr const char* kSettingsSaved = "Current settings successfully saved to |In file..."; // MSG_CURRENT_SETTINGS_SUCCESSFULLY_SAVED
inline constexpr const char* kSavingIniTitle = "Saving INI file";                               // REQ_SAVING_INI_TITLE

} // namespace Tovra::GroupMessages
