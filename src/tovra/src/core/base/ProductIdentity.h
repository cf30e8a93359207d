// The product's identity texts, version numbers and the "|xx" token expansion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Tovra {

// Replaces the product tokens ("|l", "|Vr", "|Cp", ...) of text (cut to 511
// characters first) and returns a static 512-byte buffer that the next call
// overwrites. An expansion that would not fit is cut at 511 characters.
// A null text gives an empty result.
const char* ExpandProductTokens(const char* text);
// The same expansion of a text of any length.
std::string expandProductTokens(std::string_view text);

const char* getFullVersion();     // "12.0.0.11379"
int getBuildNumber();             // 11379
// The compiler's date and time texts of this build, as "Dec 31 2026" and "16:47:48".
const char* getBuildDate();
const char* getBuildTime();
int getMajorVersion();            // 12
int getMinorVersion();            // 0
int getPatchVersion();            // 0
int getVersionNumber();           // major * 100 + minor * 10 + patch
bool useFullVersionText();        // false
bool useShortVersionText();       // true

// The CD/DVD recording library's version as "major.minor.patch" in a static
// buffer of its own, or null when the library reports version 0.
const char* getCdrLibVersionText();

} // namespace Tovra
