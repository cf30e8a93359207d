// A test-side writer of file-operation tables that follows the stored form
// byte for byte: packets (length packets, id headers, compressed and
// scrambled data, CRC trailers), property sets, and interleaved streams
// split into segments with other image data between them. It shares no code
// with the readers under test besides the image CRC, the codec and the
// scrambler.
#pragma once

#include "TovraImageFile/ImageFileNTFSPartition/Format/NtfsFileOperationPropertyIds.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Properties/PropertySet.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NtfsOpsTest {

using Bytes = std::vector<std::uint8_t>;
using Tovra::Utilities::Property;
using Tovra::Utilities::PropertySet;

inline void putLe(Bytes& out, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline Bytes lengthPacket(std::uint32_t length)
{
    Bytes out{0x0A};
    putLe(out, length, 4);
    putLe(out, 0, 4);
    out.push_back(0x0B);
    return out;
}

inline Bytes idHeader(std::uint16_t id, std::uint64_t value, std::uint8_t open = 0x0E, std::uint8_t close = 0x0F)
{
    Bytes out{open};
    putLe(out, id, 2);
    putLe(out, 0, 4);
    putLe(out, value, 8);
    out.push_back(close);
    return out;
}

inline void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

struct PacketOptions {
    int level = 0;          // the image's compression level
    bool badCrc = false;
    std::uint16_t trailerId = 0x4000;
    std::uint8_t trailerOpen = 0x0E;
};

// A data packet (no id header in front): S, D, the stored bytes, the trailer.
inline Bytes dataPacket(const Bytes& data, const PacketOptions& options = {})
{
    Bytes stored;
    if (options.level != 0) {
        static Tovra::tvCompressor compressor;
        std::uint16_t length = static_cast<std::uint16_t>(data.size());
        const std::uint8_t* part = compressor.compressPart(options.level, data.data(), length);
        stored.assign(part, part + length);
    } else {
        stored = data;
    }
    Tovra::PwdEncrypt(stored.data(), static_cast<std::uint16_t>(stored.size()));
    Bytes out = lengthPacket(static_cast<std::uint32_t>(stored.size()));
    append(out, lengthPacket(static_cast<std::uint32_t>(data.size())));
    append(out, stored);
    std::uint32_t crc = Tovra::crc32Update(0, data.data(), static_cast<std::int32_t>(data.size()));
    if (options.badCrc)
        crc ^= 1;
    append(out, idHeader(options.trailerId, crc, options.trailerOpen));
    return out;
}

inline Bytes setBytes(const PropertySet& set)
{
    Tovra::Utilities::BinaryStreamMemory stream(128);
    Tovra::Utilities::BinaryStreamSerialiserSimple out(stream);
    set.write(out);
    return Bytes(stream.getBuffer(), stream.getBuffer() + stream.size());
}

struct DeletionEntry {
    std::uint64_t parent;
    std::u16string name;
};

inline PropertySet deletionSet(std::uint64_t mftno, std::int32_t total, const std::vector<DeletionEntry>& entries,
                               const Bytes* objectId = nullptr)
{
    using namespace Tovra;
    PropertySet set;
    set.set(Property(PID_FILE_DELETION_MAIN_MFTNO, static_cast<std::int64_t>(mftno)));
    set.set(Property(PID_FILE_DELETION_TOTAL_FILE_ENTRY_COUNT, total));
    if (objectId)
        set.set(Property(PID_FILE_DELETION_OBJECT_ID, objectId->data(), static_cast<std::uint32_t>(objectId->size())));
    Property array(PID_FILE_DELETION_ENTRY_ARRAY,
                   Utilities::PropertyCount<PropertySet>{static_cast<std::uint32_t>(entries.size())});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PropertySet entry;
        entry.set(Property(PID_FILE_DELETION_ENTRY_PARENT_DIR_MFTNO, static_cast<std::int64_t>(entries[i].parent)));
        entry.set(Property(PID_FILE_DELETION_ENTRY_FILENAME, entries[i].name));
        array.setPropertySet(entry, i);
    }
    set.set(array);
    return set;
}

inline Bytes deletionRecord(const PropertySet& set, const PacketOptions& options = {})
{
    Bytes out = idHeader(0x0100, 1);
    append(out, dataPacket(setBytes(set), options));
    return out;
}

inline Bytes deletionsEnd()
{
    Bytes out = idHeader(0x0100, 1);
    append(out, lengthPacket(0));
    return out;
}

inline Bytes pathNode(const std::u16string& path, std::int32_t children)
{
    using namespace Tovra;
    PropertySet set;
    set.set(Property(PID_FILE_ADDITION_PATH, path));
    set.set(Property(PID_FILE_ADDITION_CHILD_COUNT, children));
    const Bytes raw = setBytes(set);
    Bytes out = idHeader(0x0400, 0);
    append(out, lengthPacket(static_cast<std::uint32_t>(raw.size())));
    append(out, raw);
    return out;
}

struct StreamSpec {
    std::uint32_t type = 1;
    std::u16string name;
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

struct FileSpec {
    explicit FileSpec(std::u16string fileName, std::int64_t fileSize = 0, bool isDirectory = false,
                      bool isDeleted = false)
        : name(std::move(fileName)), size(fileSize), directory(isDirectory), deleted(isDeleted)
    {
    }

    std::u16string name;
    std::int64_t size = 0;
    bool directory = false;
    bool deleted = false;
    bool hidden = false;
    bool readable = true;
    std::uint64_t modified = 1, lastAccess = 2, creation = 3;
    std::vector<StreamSpec> streams;
};

inline Bytes fileNode(const FileSpec& file, std::int32_t children, const PacketOptions& options = {})
{
    using namespace Tovra;
    PropertySet record;
    record.set(Property(PID_FILE_ADDITION_CHILD_COUNT, children));
    record.set(Property(PID_FILE_ADDITION_IS_DELETED, file.deleted));
    Property array(PID_FILE_ADDITION_DATA_STREAM_ENTRY_ARRAY,
                   Utilities::PropertyCount<PropertySet>{static_cast<std::uint32_t>(file.streams.size())});
    for (std::size_t i = 0; i < file.streams.size(); ++i) {
        PropertySet stream;
        stream.set(Property(PID_FILE_ADDITION_DATA_STREAM_TYPE, file.streams[i].type));
        stream.set(Property(PID_FILE_ADDITION_DATA_STREAM_NAME, file.streams[i].name));
        stream.set(Property(PID_FILE_ADDITION_DATA_STREAM_OFFSET_IN_FILE, file.streams[i].offset));
        stream.set(Property(PID_FILE_ADDITION_DATA_STREAM_LENGTH, file.streams[i].length));
        array.setPropertySet(stream, i);
    }
    record.set(array);
    PropertySet entry;
    entry.set(Property(PID_FILE_ADDITION_FILE_NAME, file.name));
    entry.set(Property(PID_FILE_ADDITION_FILE_SIZE, file.size));
    entry.set(Property(PID_FILE_ADDITION_MODIFIED_DATE_TIME, &file.modified));
    entry.set(Property(PID_FILE_ADDITION_LAST_ACCESS_DATE_TIME, &file.lastAccess));
    entry.set(Property(PID_FILE_ADDITION_CREATION_DATE_TIME, &file.creation));
    entry.set(Property(PID_FILE_ADDITION_IS_HIDDEN, file.hidden));
    entry.set(Property(PID_FILE_ADDITION_IS_SYSTEM, false));
    entry.set(Property(PID_FILE_ADDITION_IS_READABLE, file.readable));
    entry.set(Property(PID_FILE_ADDITION_IS_WRITABLE, true));
    entry.set(Property(PID_FILE_ADDITION_IS_EXECUTABLE, false));
    entry.set(Property(PID_FILE_ADDITION_IS_ARCHIVE, true));
    entry.set(Property(PID_FILE_ADDITION_IS_DIRECTORY, file.directory));
    Bytes data = setBytes(record);
    append(data, setBytes(entry));
    Bytes out = idHeader(0x0200, 0);
    append(out, dataPacket(data, options));
    return out;
}

// Content packets of at most piece bytes each.
inline Bytes contentPackets(const Bytes& content, std::size_t piece, const PacketOptions& options = {})
{
    Bytes out;
    for (std::size_t at = 0; at < content.size(); at += piece) {
        append(out, idHeader(0x0800, 0));
        const std::size_t n = std::min(piece, content.size() - at);
        append(out, dataPacket(Bytes(content.begin() + at, content.begin() + at + n), options));
    }
    return out;
}

// Appends an interleaved stream holding logical at the image's end, split
// into segments of segment bytes with filler bytes of other data between;
// gives the stream header's image position.
inline std::int64_t appendInterleaved(Bytes& image, const Bytes& logical, std::size_t segment, std::size_t filler)
{
    const std::int64_t start = static_cast<std::int64_t>(image.size());
    putLe(image, 0xF00D, 2);
    putLe(image, logical.size(), 8);
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(segment, logical.size() - at);
        const bool last = at + n >= logical.size();
        const std::size_t headerAt = image.size();
        putLe(image, 0xF00E, 2);
        putLe(image, n, 8);
        putLe(image, 0, 8);
        image.insert(image.end(), logical.begin() + at, logical.begin() + at + n);
        at += n;
        if (!last) {
            image.insert(image.end(), filler, 0xEE);
            const std::uint64_t next = image.size() + 18;
            for (int i = 0; i < 8; ++i)
                image[headerAt + 10 + i] = static_cast<std::uint8_t>(next >> (8 * i));
        }
    } while (at < logical.size());
    return start;
}

} // namespace NtfsOpsTest
