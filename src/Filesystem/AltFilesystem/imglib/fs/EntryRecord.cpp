#include "Filesystem/AltFilesystem/imglib/fs/EntryRecord.h"

#include "Core/ByteOrder.h"
#include "Filesystem/AltFilesystem/imglib/common/AStream.h"

#include <array>
#include <cstring>

namespace {

constexpr std::uint64_t kUnixEpochUnits = 116444736000000000;

std::array<std::uint8_t, 32> header(const EntryRecord& record)
{
    std::array<std::uint8_t, 32> bytes{};
    Tovra::Core::storeLittleEndian64(bytes.data(), record.id);
    Tovra::Core::storeLittleEndian64(bytes.data() + 8, record.size);
    Tovra::Core::storeLittleEndian64(bytes.data() + 16, record.time);
    Tovra::Core::storeLittleEndian16(bytes.data() + 24, record.attributes);
    Tovra::Core::storeLittleEndian16(bytes.data() + 26, record.type);
    Tovra::Core::storeLittleEndian16(bytes.data() + 28, record.flags);
    Tovra::Core::storeLittleEndian16(bytes.data() + 30, static_cast<std::uint16_t>(record.name.size()));
    return bytes;
}

EntryRecord fromHeader(const std::uint8_t* bytes, AReadStream& stream)
{
    EntryRecord record;
    record.id = Tovra::Core::loadLittleEndian64(bytes);
    record.size = Tovra::Core::loadLittleEndian64(bytes + 8);
    record.time = Tovra::Core::loadLittleEndian64(bytes + 16);
    record.attributes = Tovra::Core::loadLittleEndian16(bytes + 24);
    record.type = Tovra::Core::loadLittleEndian16(bytes + 26);
    record.flags = Tovra::Core::loadLittleEndian16(bytes + 28);
    const std::uint16_t length = Tovra::Core::loadLittleEndian16(bytes + 30);
    record.name.resize(length);
    readExactly(stream, record.name.data(), length);
    return record;
}

} // namespace

std::uint32_t EntryRecord::writeFull(AWriteStream& stream) const
{
    const auto bytes = header(*this);
    std::uint32_t written = stream.write(bytes.data(), 32);
    if (!name.empty()) {
        written += stream.write(name.data(), static_cast<std::uint32_t>(name.size()));
    }
    return written;
}

std::uint32_t EntryRecord::writeCompact(AWriteStream& stream, bool withoutType) const
{
    auto bytes = header(*this);
    if (withoutType) {
        bytes[26] = 0;
    }
    std::uint32_t written = stream.write(bytes.data(), 27);
    written += stream.write(bytes.data() + 28, 4);
    if (!name.empty()) {
        written += stream.write(name.data(), static_cast<std::uint32_t>(name.size()));
    }
    return written;
}

EntryRecord EntryRecord::readFull(AReadStream& stream)
{
    std::uint8_t bytes[32];
    readExactly(stream, bytes, 32);
    return fromHeader(bytes, stream);
}

EntryRecord EntryRecord::readCompact(AReadStream& stream)
{
    std::uint8_t bytes[32] = {};
    readExactly(stream, bytes, 27);
    readExactly(stream, bytes + 28, 4);
    return fromHeader(bytes, stream);
}

int EntryRecord::compare(const char* text) const
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto a = static_cast<unsigned char>(name[i]);
        const auto b = static_cast<unsigned char>(text[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
        if (a == 0) {
            return 0;
        }
    }
    return text[name.size()] == 0 ? 0 : -1;
}

std::uint64_t EntryRecord::fromUnixSeconds(std::uint64_t seconds)
{
    return seconds * 10000000 + kUnixEpochUnits;
}

std::uint64_t EntryRecord::toUnixSeconds(std::uint64_t units)
{
    return units < kUnixEpochUnits ? 0 : (units - kUnixEpochUnits) / 10000000;
}
