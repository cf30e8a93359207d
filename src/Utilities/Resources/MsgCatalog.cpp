#include "Utilities/Resources/MsgCatalog.h"

#include "Core/ByteOrder.h"
#include <cstring>

namespace Tovra::Utilities {

namespace {

constexpr std::uint32_t kMagic = 0x950412DEu;
constexpr std::uint32_t kMagicSwapped = 0xDE120495u;
constexpr std::size_t kMinimumLength = 29;
constexpr std::uint64_t kDescriptorSize = 8;

std::size_t boundedLength(const char* text, std::size_t limit)
{
    const void* nul = std::memchr(text, 0, limit);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : limit;
}

// The process-wide catalogue; deliberately never destroyed, so that texts
// handed out stay valid through static destruction.
msgCatalog* processCatalog = nullptr;

} // namespace

msgCatalog::~msgCatalog() = default;

bool msgCatalog::load(const char* name, const void* data, std::size_t length)
{
    name_ = name ? name : "";
    texts_.clear();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes == nullptr)
        length = 0;
    data_.assign(bytes, bytes + length);
    if (length < kMinimumLength)
        return false;

    const std::uint32_t magic = Core::loadLittleEndian32(data_.data());
    if (magic == kMagicSwapped)
        byteSwapped_ = true;
    else if (magic == kMagic)
        byteSwapped_ = false;
    else
        return false;

    const auto field = [this](std::uint64_t offset) {
        const std::uint32_t v = Core::loadLittleEndian32(data_.data() + offset);
        return byteSwapped_ ? Core::byteSwap32(v) : v;
    };
    count_ = field(8);
    idTableOffset_ = field(12);
    strTableOffset_ = field(16);

    // Both tables, and every string they point to, must lie inside the image.
    const std::uint64_t size = data_.size();
    const std::uint64_t tableBytes = count_ * kDescriptorSize;
    if (idTableOffset_ > size || tableBytes > size - idTableOffset_ || strTableOffset_ > size ||
        tableBytes > size - strTableOffset_)
        return false;
    const auto inside = [size](std::uint64_t offset, std::uint64_t len) {
        return offset <= size && len <= size - offset;
    };

    std::map<std::string, std::string, std::less<>> texts;
    for (std::uint64_t i = 0; i < count_; ++i) {
        const std::uint64_t idDescriptor = idTableOffset_ + i * kDescriptorSize;
        const std::uint64_t strDescriptor = strTableOffset_ + i * kDescriptorSize;
        const std::uint32_t idLength = field(idDescriptor);
        const std::uint32_t idOffset = field(idDescriptor + 4);
        const std::uint32_t strLength = field(strDescriptor);
        const std::uint32_t strOffset = field(strDescriptor + 4);
        if (!inside(idOffset, idLength) || !inside(strOffset, strLength))
            return false;
        const char* id = reinterpret_cast<const char*>(data_.data() + idOffset);
        const char* str = reinterpret_cast<const char*>(data_.data() + strOffset);
        std::string key(id, boundedLength(id, idLength));
        // Only the first piece of a NUL-separated msgstr is kept.
        const std::size_t firstPiece = boundedLength(str, strLength);
        if (firstPiece != 0)
            texts.insert_or_assign(std::move(key), std::string(str, firstPiece));
    }
    texts_ = std::move(texts);
    return true;
}

const char* msgCatalog::lookup(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    const auto it = texts_.find(std::string_view(key));
    return it == texts_.end() ? nullptr : it->second.c_str();
}

bool loadMessageCatalog(const char* name, const void* data, std::size_t length)
{
    if (processCatalog != nullptr)
        return true;
    processCatalog = new msgCatalog();
    return processCatalog->load(name, data, length);
}

const char* findCatalogText(const char* key)
{
    return processCatalog ? processCatalog->lookup(key) : nullptr;
}

} // namespace Tovra::Utilities
