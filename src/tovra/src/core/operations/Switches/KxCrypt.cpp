#include "tovra/src/core/operations/Switches/KxCrypt.h"

#include "tovra/src/core/operations/Switches/SharedMemoryView.h"
#include "tovra/src/core/operations/Switches/SwitchFiles.h"
#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"

#include "Core/Trace.h"
#include "Utilities/StringTable.h"

#include <cstring>
#include <iterator>
#include <istream>

namespace Tovra {

namespace {

constexpr const char* kClassName = "KxCrypt";
constexpr const char* kFileNotFound = "File not found."; // ERROR_CODE_FILE_NOT_FOUND
constexpr const char* kPasswordTooLong = "The handed-over password is longer than %u characters.";
const Utilities::StringTableEntry kKxCryptMessages[] = {
    {"ERROR_CODE_FILE_NOT_FOUND", ERROR_CODE_FILE_NOT_FOUND, kFileNotFound},
    {"ERROR_HANDED_OVER_PASSWORD_TOO_LONG", ERROR_HANDED_OVER_PASSWORD_TOO_LONG, kPasswordTooLong},
};
const Utilities::StringTable kKxCryptMessageTable(kKxCryptMessages, std::size(kKxCryptMessages));
constexpr std::size_t kRewriteLimit = 4096;

bool gKxCryptFlag = false;

void wipe(void* data, std::size_t size) noexcept
{
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

void wipe(std::string& text) noexcept
{
    if (!text.empty())
        wipe(text.data(), text.size());
    text.clear();
}

[[noreturn]] void raiseFileNotFound()
{
    raiseSystemErrorText(ERROR_CODE_FILE_NOT_FOUND, "%s", kFileNotFound);
}

// The name of the mapping: the first line of the hand-over file, without its
// line end.
std::string readMappingName()
{
    if (!switchFileExists(kKxCryptFileName))
        raiseFileNotFound();
    std::unique_ptr<std::istream> in = openSwitchFile(kKxCryptFileName);
    if (in == nullptr)
        raiseFileNotFound();
    std::string name;
    for (int c = in->get(); c != std::char_traits<char>::eof() && c != '\n'; c = in->get()) {
        name.push_back(static_cast<char>(c));
        if (name.size() > kKxCryptNameMax + 1)
            break;
    }
    if (!name.empty() && name.back() == '\r')
        name.pop_back();
    // A longer name names another mapping than the one meant.
    if (name.empty() || name.size() > kKxCryptNameMax)
        raiseFileNotFound();
    return name;
}

// The handed-over text, read once from the block; the block is wiped at once.
std::string takeHandedOverText(const std::string& mappingName)
{
    SharedMemoryView view;
    const void* block = view.open(mappingName.c_str(), kKxCryptBlockSize);
    if (block == nullptr)
        raiseFileNotFound();
    const char* text = static_cast<const char*>(block);
    const std::size_t length = strnlen(text, kKxCryptBlockSize);
    std::string secret;
    const bool fits = length <= kKxCryptSecretMax;
    if (fits)
        secret.assign(text, length);
    view.close();
    if (!fits)
        raiseSystemErrorText(ERROR_HANDED_OVER_PASSWORD_TOO_LONG, kPasswordTooLong,
                             static_cast<unsigned>(kKxCryptSecretMax));
    return secret;
}

bool isUnreserved(unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string percentEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

} // namespace

bool getKxCryptFlag()
{
    return gKxCryptFlag;
}

void setKxCryptFlag(bool on)
{
    gKxCryptFlag = on;
}

void handleKxCryptSwitch(const char* name, char* text, char* rest)
{
    if (rest[0] != '\0')
        RaiseSwitchUsageError(name, "");
    gKxCryptFlag = true;
}

void resolveKxCryptUrl(char* text, std::size_t size)
{
    Core::TraceScope scope(kClassName, "resolveKxCryptUrl");
    if (text == nullptr || size == 0)
        return;
    const std::size_t length = strnlen(text, size);
    if (length >= size)
        return;    // not a terminated text of this buffer

    // The last '@' behind the first character ends the user information.
    std::size_t at = 0;
    for (std::size_t i = length; i-- > 1;) {
        if (text[i] == '@') {
            at = i;
            break;
        }
    }
    if (at == 0)
        return;

    // The password field: behind the second ':' before that '@'.
    std::size_t fieldStart = 0;
    int colons = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == ':' && ++colons == 2) {
            fieldStart = i + 1;
            break;
        }
    }

    const std::string mappingName = readMappingName();
    std::string secret = takeHandedOverText(mappingName);

    // No password field, or nothing handed over: the text stays as it is.
    if (colons < 2 || fieldStart >= at || secret.empty()) {
        wipe(secret);
        return;
    }
    std::string encoded = percentEncode(secret);
    wipe(secret);
    const std::size_t fieldLength = at - fieldStart;
    const std::size_t newLength = length - fieldLength + encoded.size();
    if (newLength < kRewriteLimit && newLength < size) {
        std::memmove(text + fieldStart + encoded.size(), text + at, length - at + 1);
        std::memcpy(text + fieldStart, encoded.data(), encoded.size());
    }
    wipe(encoded);
}

} // namespace Tovra
