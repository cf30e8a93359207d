#include "tovra/src/core/ProductIdentity.h"

#include "OpticalMedia/CdLibrary/CdrLib.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace Tovra {

namespace {

constexpr std::size_t kExpansionBufferSize = 512;

constexpr int kMajorVersion = 12;
constexpr int kMinorVersion = 0;
constexpr int kPatchVersion = 0;
constexpr int kBuildNumber = 11379;
constexpr const char* kFullVersion = "12.0.0.11379";

constexpr const char* kDisplayName = "Plavenor Software Tovra";

struct Token {
    const char* letters; // the two letters after the bar
    const char* value;
};

// "|l" is matched on its own, before these.
const Token kTwoLetterTokens[] = {
    {"Pd", "Tovra Disk Imaging and Cloning"},
    {"Ve", "Plavenor Software"},
    {"Em", "www.plavenor.com"},
    {"In", "TOVRA.INI"},
    {"bn", "(64 bit version)"},
    {"Co", "Plavenor"},
    {"Cp", "Copyright (C) 1998-2021 Plavenor Software. All rights reserved."},
    {"Sp", "Support: www.plavenor.com/support"},
    {"Er", "TOVRAERR.TXT"},
    {"Vr", kFullVersion},
    {"Cx", "Copyright (C) 1998-2021 Plavenor Software. All rights reserved.\n"
           "This program is protected by copyright law and international treaties.\n"
           "It is licensed, not sold, under the terms of the licence agreement that\n"
           "came with it. Unauthorised reproduction or distribution of this program,\n"
           "or of any portion of it, may result in severe civil and criminal\n"
           "penalties, and will be prosecuted to the extent possible under law.\n"
           "Use is bound by the licence terms."},
};

// The value of the token that starts at text[0] (a bar), with its length.
const char* matchToken(const char* text, std::size_t& tokenLength)
{
    if (text[1] == 'l') {
        tokenLength = 2;
        return kDisplayName;
    }
    if (text[1] == '\0' || text[2] == '\0')
        return nullptr;
    for (const Token& token : kTwoLetterTokens) {
        if (text[1] == token.letters[0] && text[2] == token.letters[1]) {
            tokenLength = 3;
            return token.value;
        }
    }
    return nullptr;
}

} // namespace

const char* ExpandProductTokens(const char* text)
{
    static char buffer[kExpansionBufferSize];
    if (text == nullptr) {
        buffer[0] = '\0';
        return buffer;
    }
    // The text is cut to the buffer before the scan; an expansion that does
    // not fit is cut at the buffer's end.
    char source[kExpansionBufferSize];
    std::strncpy(source, text, sizeof source);
    source[sizeof source - 1] = '\0';

    std::size_t out = 0;
    const std::size_t limit = kExpansionBufferSize - 1;
    auto append = [&](const char* part, std::size_t length) {
        const std::size_t room = limit - out;
        const std::size_t taken = length < room ? length : room;
        std::memcpy(buffer + out, part, taken);
        out += taken;
    };
    for (const char* scan = source; *scan != '\0' && out < limit;) {
        std::size_t tokenLength = 0;
        const char* value = *scan == '|' ? matchToken(scan, tokenLength) : nullptr;
        if (value != nullptr) {
            append(value, std::strlen(value));
            scan += tokenLength;
        } else {
            append(scan, 1);
            ++scan;
        }
    }
    buffer[out] = '\0';
    return buffer;
}

const char* getFullVersion()
{
    return kFullVersion;
}

int getBuildNumber()
{
    return kBuildNumber;
}

int getMajorVersion()
{
    return kMajorVersion;
}

int getMinorVersion()
{
    return kMinorVersion;
}

int getPatchVersion()
{
    return kPatchVersion;
}

int getVersionNumber()
{
    return kMajorVersion * 100 + kMinorVersion * 10 + kPatchVersion;
}

bool useFullVersionText()
{
    return false;
}

bool useShortVersionText()
{
    return true;
}

const char* getCdrLibVersionText()
{
    static char text[16];
    const auto packed = static_cast<std::uint32_t>(CDRLIB_GetVersion());
    if (packed == 0)
        return nullptr;
    std::snprintf(text, sizeof text, "%u.%u.%u", static_cast<unsigned>((packed >> 16) & 0xFF),
                  static_cast<unsigned>((packed >> 8) & 0xFF), static_cast<unsigned>(packed & 0xFF));
    return text;
}

} // namespace Tovra
