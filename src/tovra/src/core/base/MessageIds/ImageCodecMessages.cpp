#include "tovra/src/core/base/MessageIds/ImageCodecMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kImageCodecMessages[] = {
    {"MSG_DECOMPRESSION_ERROR", MSG_DECOMPRESSION_ERROR, "Decompression error %d"},
    {"QUESTION_DECOMPRESSION_ERROR_ABORT", QUESTION_DECOMPRESSION_ERROR_ABORT, "Decompression error, Abort?"},
    {"ERROR_NO_PASSWORD_FOR_PROTECTED_FILE", ERROR_NO_PASSWORD_FOR_PROTECTED_FILE,
     "Password not provided for protected file"},
    {"MSG_ENTER_PASSWORD", MSG_ENTER_PASSWORD, "Enter Password (10 Characters maximum)"},
    {"MSG_CONFIRM_PASSWORD", MSG_CONFIRM_PASSWORD, "Confirm Password"},
    {"REQ_INVALID_PASSWORD_ENTER_ANOTHER", REQ_INVALID_PASSWORD_ENTER_ANOTHER, "Password invalid, enter another?"},
    {"REQ_INVALID_PASSWORD_TITLE", REQ_INVALID_PASSWORD_TITLE, "Invalid Password"},
    {"ERROR_PASWORDS_DO_NOT_MATCH", ERROR_PASWORDS_DO_NOT_MATCH, "Passwords do not match\n"},
    {"ERROR_IMAGE_DOES_NOT_NEED_PASSWORD", ERROR_IMAGE_DOES_NOT_NEED_PASSWORD,
     "Password provided, but image file doesn't need password"},
    {"REQ_INCORECT_PASSWORDS_TOVRA_WILL_EXIT", REQ_INCORECT_PASSWORDS_TOVRA_WILL_EXIT,
     "The Passwords you have tried are incorrect.\nTovra will now exit."},
    {"REQ_INCORRECT_PASSWORD_TITLE", REQ_INCORRECT_PASSWORD_TITLE, "Incorrect Password"},
    {"BUTTON_EXIT", BUTTON_EXIT, "E&xit"},
    {"ERROR_INCORRECT_PASSWORD_FOR_IMAGE_FILE", ERROR_INCORRECT_PASSWORD_FOR_IMAGE_FILE,
     "Incorrect password provided for image file"},
    {"REQ_INCORECT_PASSWORD_TRY_AGAIN", REQ_INCORECT_PASSWORD_TRY_AGAIN, "Password incorrect, please try again"},
    {"REQ_GENERIC_ERROR_TITLE", REQ_GENERIC_ERROR_TITLE, "Error"},
};

} // namespace

const Utilities::StringTable kImageCodecMessageTable(kImageCodecMessages, std::size(kImageCodecMessages));

} // namespace Tovra
