#include "Utilities/Text/UCS2Translator.h"

#include "Utilities/Text/MultibyteToUCS2Translator.h"
#include "Utilities/Text/Utf16ToUCS2Translator.h"
#include "Utilities/Text/Utf8ToUCS2Translator.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Utilities {

std::size_t takeQueuedBytes(std::string& queue, std::uint8_t* out, std::size_t capacity)
{
    const std::size_t n = std::min(capacity, queue.size());
    if (n != 0)
        std::memcpy(out, queue.data(), n);
    queue.erase(0, n);
    return n;
}

bool takeQueuedChar(std::u16string& queue, char16_t& unit)
{
    if (queue.empty())
        return false;
    unit = queue.front();
    queue.erase(0, 1);
    return true;
}

namespace {

// Constant-initialised, so it is null before any static constructor runs.
UCS2TranslatorFormatRegistry* gRegistry = nullptr;

UCS2TranslatorFormatRegistry*& registrySlot()
{
    return gRegistry;
}

// The program's formats, registered in this order during static
// initialisation and removed again at exit. They live in this file so that
// every user of the registry links them.
const MultibyteToUCS2TranslatorFormat gMultibyteFormat;
const Utf16BeToUCS2TranslatorFormat gUtf16BeFormat;
const Utf16LeToUCS2TranslatorFormat gUtf16LeFormat;
const Utf8ToUCS2TranslatorFormat gUtf8Format;

} // namespace

UCS2Translator::~UCS2Translator() = default;

UCS2TranslatorFormat::UCS2TranslatorFormat(std::int32_t priority) : priority_(priority)
{
    if (gRegistry == nullptr)
        gRegistry = new UCS2TranslatorFormatRegistry(&registrySlot);
    gRegistry->add(this);
}

UCS2TranslatorFormat::~UCS2TranslatorFormat()
{
    // The registry deletes itself with its last entry.
    if (gRegistry != nullptr)
        gRegistry->remove(this);
}

std::size_t UCS2TranslatorFormat::getFormatCount()
{
    return gRegistry != nullptr ? gRegistry->size() : 0;
}

const UCS2TranslatorFormat* UCS2TranslatorFormat::getFormat(std::size_t index)
{
    if (gRegistry == nullptr || index >= gRegistry->size())
        return nullptr;
    return gRegistry->get(index);
}

UCS2TranslatorFormatRegistry* getUCS2TranslatorFormatRegistry() noexcept
{
    return gRegistry;
}

const Utf8ToUCS2TranslatorFormat& Utf8ToUCS2TranslatorFormat::instance()
{
    return gUtf8Format;
}

} // namespace Tovra::Utilities
