// Texts of the end-of-run messages (ids in MessageIds.h): the tables hold
// them, and the end of a run falls back on them when the message service has
// gone.
#pragma once

namespace Tovra::EndOfRunMessages {

// "|Sp" stands for the support contact lines.
inline constexpr const char* kContactSupport = "\n|Sp";
inline constexpr const char* kAbortDetails = "Abort details output to %s.\n\n|Sp\n";
inline constexpr const char* kInternalInconsistency = "An internal inconsistency has been detected %s";
inline constexpr const char* kImageFileCorruption =
    "Tovra has detected corruption in the image file. Please perfom\nan integrity check on the image. %s";
inline constexpr const char* kImageFileBadVerify =
    "Tovra has detected corruption in the image file. Please create\na new image. %s";
inline constexpr const char* kDetailsOutputToFile = "      Details output to file: %s";
inline constexpr const char* kHavrelInstalledNoWrite =
    "You will not be able to write to any HD using Tovra while Havrel\nis installed.\nIf you want to restore an "
    "image, please reboot without the\nHavrel drivers loaded.";
inline constexpr const char* kHavrelInstalledTitle = "Havrel Drivers detected";

} // namespace Tovra::EndOfRunMessages
