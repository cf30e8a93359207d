#include "tovra/src/core/base/ProductIdentity.h"

#include "OpticalMedia/CdrLib.h"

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

std::string expandProductTokens(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t tokenLength = 0;
        const char* value = nullptr;
        if (text[at] == '|') {
            // The token table reads up to three characters.
            char head[4] = {};
            text.copy(head, 3, at);
            value = matchToken(head, tokenLength);
        }
        if (value != nullptr) {
            out += value;
            at += tokenLength;
        } else {
            out.push_back(text[at]);
            ++at;
        }
    }
    return out;
}

const char* ExpandProductTokens(const char* text)
{
    static char buffer[kExpansionBufferSize];
    const std::size_t limit = kExpansionBufferSize - 1;
    // The text is cut to the buffer before the scan; an expansion that does
    // not fit is cut at the buffer's end.
    const std::string expanded =
        text == nullptr ? std::string() : expandProductTokens(std::string_view(text, ::strnlen(text, limit)));
    const std::size_t length = expanded.size() < limit ? expanded.size() : limit;
    std::memcpy(buffer, expanded.data(), length);
    buffer[length] = '\0';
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

const char* getBuildDate()
{
    return __DATE__;
}

const char* getBuildTime()
{
    return __TIME__;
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
