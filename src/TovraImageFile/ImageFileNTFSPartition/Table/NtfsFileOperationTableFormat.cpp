// The table's serialised form: the deletion list, then the additions tree in
// pre-order. Every set is one property-set record; every key, type and
// length is checked before it is used.
#include "TovraImageFile/ImageFileNTFSPartition/Format/NtfsFileOperationPropertyIds.h"
#include "TovraImageFile/ImageFileNTFSPartition/Format/NtfsFileOperationTableDeserialiser.h"
#include "TovraImageFile/ImageFileNTFSPartition/Format/StrictPropertySetReader.h"
#include "TovraImageFile/ImageFileNTFSPartition/Streams/AbstractStream.h"
#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileOperationTable.h"

#include "Core/Trace.h"
#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Properties/PropertySet.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace Tovra {

using Utilities::Property;
using Utilities::PropertySet;
using Utilities::PropertyTag;

namespace {

constexpr const char kClassName[] = "NtfsFileOperationTable";
constexpr int kCodeDamaged = -2;
constexpr int kCodeWriteFailed = -6;
constexpr std::size_t kObjectIdLength = 16;

bool readSet(const std::uint8_t* bytes, std::size_t length, std::size_t& offset, PropertySet& set)
{
    return readPropertySetStrictly(bytes, length, offset, set);
}

// The keys of one set, each of the one type the format gives it.
class SetReader {
public:
    explicit SetReader(const PropertySet& set) : set_(set) {}

    const Property* find(std::uint32_t id, std::uint8_t tag, bool optional = false)
    {
        if (!set_.contains(id)) {
            ok = ok && optional;
            return nullptr;
        }
        const Property& property = set_[id];
        if (property.getTag() != tag || (tag != PropertyTag::kPropertySet && property.getCount() != 1)) {
            ok = false;
            return nullptr;
        }
        return &property;
    }
    std::int64_t int64(std::uint32_t id)
    {
        const Property* p = find(id, PropertyTag::kInt64);
        return p ? p->getInt64() : 0;
    }
    std::int32_t int32(std::uint32_t id)
    {
        const Property* p = find(id, PropertyTag::kInt32);
        return p ? p->getInt32() : 0;
    }
    std::uint32_t uint32(std::uint32_t id)
    {
        const Property* p = find(id, PropertyTag::kUInt32);
        return p ? p->getUInt32() : 0;
    }
    bool boolean(std::uint32_t id)
    {
        const Property* p = find(id, PropertyTag::kBool);
        return p ? p->getBool() : false;
    }
    std::uint64_t dateTime(std::uint32_t id)
    {
        const Property* p = find(id, PropertyTag::kDateTime);
        return p ? p->getDateTime() : 0;
    }
    std::u16string text(std::uint32_t id)
    {
        const Property* p = find(id, PropertyTag::kUcs2String);
        return p ? p->getUcs2String() : std::u16string();
    }
    // Every nested set of an array, each read strictly.
    std::vector<PropertySet> sets(std::uint32_t id)
    {
        std::vector<PropertySet> result;
        const Property* p = find(id, PropertyTag::kPropertySet);
        if (p == nullptr)
            return result;
        for (std::size_t i = 0; i < p->getCount() && ok; ++i) {
            const std::uint8_t* bytes = p->getBufferData(i);
            const std::uint64_t length = p->getUInt64(i);
            std::size_t offset = 0;
            PropertySet nested;
            if (bytes == nullptr || !readSet(bytes, static_cast<std::size_t>(length), offset, nested)) {
                ok = false;
                break;
            }
            result.push_back(std::move(nested));
        }
        return result;
    }

    bool ok = true;

private:
    const PropertySet& set_;
};

std::vector<std::uint8_t> serialise(const PropertySet& set)
{
    Utilities::BinaryStreamMemory stream(128);
    Utilities::BinaryStreamSerialiserSimple out(stream);
    set.write(out);
    return std::vector<std::uint8_t>(stream.getBuffer(), stream.getBuffer() + stream.size());
}

// --- deletion records ------------------------------------------------------------

std::unique_ptr<NtfsFileDeletionRecord> readFileDeletionRecord(AbstractStream& stream,
                                                               NtfsFileOperationTableDeserialiser& reader,
                                                               int& code)
{
    Core::TraceScope scope(kClassName, "readFileDeletionRecord");
    code = kCodeDamaged;
    std::vector<std::uint8_t> data;
    if (!reader.checkIdHeader(stream, NtfsPacket::kIdFileDeletion, NtfsPacket::kValueFileDeletion)
        || !reader.readPacket(stream, data))
        return nullptr;
    if (data.empty()) {
        code = 0;
        return nullptr;
    }
    PropertySet set;
    std::size_t offset = 0;
    if (!readSet(data.data(), data.size(), offset, set))
        return nullptr;
    SetReader r(set);
    const auto mainMftno = static_cast<std::uint64_t>(r.int64(PID_FILE_DELETION_MAIN_MFTNO));
    const std::int32_t total = r.int32(PID_FILE_DELETION_TOTAL_FILE_ENTRY_COUNT);
    const Property* objectId = r.find(PID_FILE_DELETION_OBJECT_ID, PropertyTag::kBinary, true);
    if (objectId != nullptr && objectId->getUInt64() != kObjectIdLength)
        return nullptr;
    std::vector<FileDeletionEntry> entries;
    for (const PropertySet& entrySet : r.sets(PID_FILE_DELETION_ENTRY_ARRAY)) {
        SetReader e(entrySet);
        FileDeletionEntry entry;
        entry.parentMftno = static_cast<std::uint64_t>(e.int64(PID_FILE_DELETION_ENTRY_PARENT_DIR_MFTNO));
        entry.name = e.text(PID_FILE_DELETION_ENTRY_FILENAME);
        if (!e.ok)
            return nullptr;
        entries.push_back(std::move(entry));
    }
    if (!r.ok)
        return nullptr;

    auto record = std::make_unique<NtfsFileDeletionRecord>(mainMftno, total);
    if (objectId != nullptr) {
        NtfsFileDeletionRecord::ObjectId id{};
        objectId->getBinary(id.data());
        record->setObjectId(id);
    }
    record->addFileDeletionEntries(entries);
    code = 0;
    return record;
}

PropertySet deletionRecordSet(const NtfsFileDeletionRecord& record)
{
    PropertySet set;
    set.set(Property(PID_FILE_DELETION_MAIN_MFTNO, static_cast<std::int64_t>(record.getMainMftno())));
    set.set(Property(PID_FILE_DELETION_TOTAL_FILE_ENTRY_COUNT, record.getTotalFileEntriesForRecord()));
    if (record.hasValidObjectId())
        set.set(Property(PID_FILE_DELETION_OBJECT_ID, record.getObjectId().data(),
                         static_cast<std::uint32_t>(kObjectIdLength)));
    const auto& entries = record.getFileDeletionEntries();
    Property array(PID_FILE_DELETION_ENTRY_ARRAY,
                   Utilities::PropertyCount<PropertySet>{static_cast<std::uint32_t>(entries.size())});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PropertySet entrySet;
        entrySet.set(Property(PID_FILE_DELETION_ENTRY_PARENT_DIR_MFTNO, static_cast<std::int64_t>(entries[i].parentMftno)));
        entrySet.set(Property(PID_FILE_DELETION_ENTRY_FILENAME, entries[i].name));
        array.setPropertySet(entrySet, i);
    }
    set.set(array);
    return set;
}

// --- addition nodes --------------------------------------------------------------

// A path node after its id header: a length packet and the raw set.
std::unique_ptr<NtfsFileAdditionNode> readPathNode(AbstractStream& stream, NtfsFileOperationTableDeserialiser& reader,
                                                   std::int32_t& childCount)
{
    std::uint32_t length = 0;
    if (!reader.readLength(stream, length))
        return nullptr;
    // Read in pieces: the stream's stated length is the image's word too,
    // so nothing is allocated beyond the bytes that actually arrive.
    constexpr std::uint32_t kPiece = 0x10000;
    const std::int64_t position = stream.ftell();
    const std::int64_t end = stream.flength();
    if (position < 0 || end < position || length > static_cast<std::uint64_t>(end - position))
        return nullptr;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t piece = std::min(kPiece, length - done);
        bytes.resize(done + piece);
        if (!reader.readRaw(stream, bytes.data() + done, piece))
            return nullptr;
        done += piece;
    }
    PropertySet set;
    std::size_t offset = 0;
    if (!readSet(bytes.data(), bytes.size(), offset, set))
        return nullptr;
    SetReader r(set);
    std::u16string path = r.text(PID_FILE_ADDITION_PATH);
    childCount = r.int32(PID_FILE_ADDITION_CHILD_COUNT);
    if (!r.ok)
        return nullptr;
    return std::make_unique<NtfsFileAdditionPath>(std::move(path));
}

std::unique_ptr<DirectoryEntryProperties> readDirectoryEntryProperties(const PropertySet& set)
{
    SetReader r(set);
    std::u16string name = r.text(PID_FILE_ADDITION_FILE_NAME);
    const std::int64_t size = r.int64(PID_FILE_ADDITION_FILE_SIZE);
    const Utilities::DateTime modified(r.dateTime(PID_FILE_ADDITION_MODIFIED_DATE_TIME));
    const Utilities::DateTime lastAccess(r.dateTime(PID_FILE_ADDITION_LAST_ACCESS_DATE_TIME));
    const Utilities::DateTime creation(r.dateTime(PID_FILE_ADDITION_CREATION_DATE_TIME));
    DirectoryEntryProperties::Flags flags;
    flags.hidden = r.boolean(PID_FILE_ADDITION_IS_HIDDEN);
    flags.system = r.boolean(PID_FILE_ADDITION_IS_SYSTEM);
    flags.readable = r.boolean(PID_FILE_ADDITION_IS_READABLE);
    flags.writable = r.boolean(PID_FILE_ADDITION_IS_WRITABLE);
    flags.executable = r.boolean(PID_FILE_ADDITION_IS_EXECUTABLE);
    flags.archive = r.boolean(PID_FILE_ADDITION_IS_ARCHIVE);
    flags.directory = r.boolean(PID_FILE_ADDITION_IS_DIRECTORY);
    if (!r.ok)
        return nullptr;
    return std::make_unique<DirectoryEntryProperties>(std::move(name), size, modified, lastAccess, creation, flags);
}

std::optional<DataStreamEntry> readDataStreamEntry(const PropertySet& set)
{
    SetReader r(set);
    DataStreamEntry entry;
    entry.streamType = r.uint32(PID_FILE_ADDITION_DATA_STREAM_TYPE);
    entry.streamName = r.text(PID_FILE_ADDITION_DATA_STREAM_NAME);
    entry.offset = r.int64(PID_FILE_ADDITION_DATA_STREAM_OFFSET_IN_FILE);
    entry.length = r.int64(PID_FILE_ADDITION_DATA_STREAM_LENGTH);
    // An image position or a length below 0 names nothing that can be read.
    if (!r.ok || entry.offset < 0 || entry.length < 0)
        return std::nullopt;
    return entry;
}

// A file node after its id header: one packet holding the record set and
// the directory-entry set.
std::unique_ptr<NtfsFileAdditionNode> readRecordNode(AbstractStream& stream,
                                                     NtfsFileOperationTableDeserialiser& reader,
                                                     std::int32_t& childCount)
{
    std::vector<std::uint8_t> data;
    if (!reader.readPacket(stream, data) || data.empty())
        return nullptr;
    PropertySet recordSet;
    PropertySet entrySet;
    std::size_t offset = 0;
    if (!readSet(data.data(), data.size(), offset, recordSet) || !readSet(data.data(), data.size(), offset, entrySet))
        return nullptr;
    SetReader r(recordSet);
    childCount = r.int32(PID_FILE_ADDITION_CHILD_COUNT);
    const bool isDeleted = r.boolean(PID_FILE_ADDITION_IS_DELETED);
    std::vector<DataStreamEntry> streams;
    for (const PropertySet& streamSet : r.sets(PID_FILE_ADDITION_DATA_STREAM_ENTRY_ARRAY)) {
        std::optional<DataStreamEntry> entry = readDataStreamEntry(streamSet);
        if (!entry)
            return nullptr;
        streams.push_back(std::move(*entry));
    }
    if (!r.ok)
        return nullptr;
    std::unique_ptr<DirectoryEntryProperties> properties = readDirectoryEntryProperties(entrySet);
    if (!properties)
        return nullptr;
    auto record = std::make_unique<NtfsFileAdditionRecord>(std::move(properties), isDeleted);
    for (const DataStreamEntry& entry : streams)
        record->addDataStream(entry);
    return record;
}

PropertySet directoryEntrySet(DirectoryEntryProperties& p)
{
    PropertySet set;
    const std::uint64_t modified = p.getModifiedDateTime().getValue();
    const std::uint64_t lastAccess = p.getLastAccessedDateTime().getValue();
    const std::uint64_t creation = p.getCreationDateTime().getValue();
    set.set(Property(PID_FILE_ADDITION_FILE_NAME, p.getName()));
    set.set(Property(PID_FILE_ADDITION_FILE_SIZE, p.getSize()));
    set.set(Property(PID_FILE_ADDITION_MODIFIED_DATE_TIME, &modified));
    set.set(Property(PID_FILE_ADDITION_LAST_ACCESS_DATE_TIME, &lastAccess));
    set.set(Property(PID_FILE_ADDITION_CREATION_DATE_TIME, &creation));
    set.set(Property(PID_FILE_ADDITION_IS_HIDDEN, p.isHidden()));
    set.set(Property(PID_FILE_ADDITION_IS_SYSTEM, p.isSystem()));
    set.set(Property(PID_FILE_ADDITION_IS_READABLE, p.isReadable()));
    set.set(Property(PID_FILE_ADDITION_IS_WRITABLE, p.isWritable()));
    set.set(Property(PID_FILE_ADDITION_IS_EXECUTABLE, p.isExecutable()));
    set.set(Property(PID_FILE_ADDITION_IS_ARCHIVE, p.isArchive()));
    set.set(Property(PID_FILE_ADDITION_IS_DIRECTORY, p.isDirectory()));
    return set;
}

} // namespace

// --- the table -------------------------------------------------------------------

int NtfsFileOperationTable::load(AbstractStream& stream, NtfsFileOperationTableDeserialiser& reader)
{
    Core::TraceScope scope(kClassName, "load");
    clear();
    if (const int code = readFileDeletions(stream, reader))
        return code;
    return readFileAdditions(stream, reader);
}

int NtfsFileOperationTable::readFileDeletions(AbstractStream& stream, NtfsFileOperationTableDeserialiser& reader)
{
    for (;;) {
        int code = 0;
        std::unique_ptr<NtfsFileDeletionRecord> record = readFileDeletionRecord(stream, reader, code);
        if (!record)
            return code;
        const std::uint64_t mftno = record->getMainMftno();
        mFileDeletionRecords[mftno] = std::move(record);
    }
}

int NtfsFileOperationTable::readFileAdditions(AbstractStream& stream, NtfsFileOperationTableDeserialiser& reader)
{
    Core::TraceScope scope(kClassName, "readFileAdditionsRoot");
    if (!reader.checkIdHeader(stream, NtfsPacket::kIdFileAdditionPath, 0))
        return kCodeDamaged;
    std::int32_t childCount = 0;
    std::unique_ptr<NtfsFileAdditionNode> root = readPathNode(stream, reader, childCount);
    if (!root || root->readChildren(stream, reader, childCount) != 0)
        return kCodeDamaged;
    mpFileAdditionsRoot.reset(static_cast<NtfsFileAdditionPath*>(root.release()));
    return 0;
}

int NtfsFileAdditionNode::readChildren(AbstractStream& stream, NtfsFileOperationTableDeserialiser& reader,
                                       std::int32_t count)
{
    Core::TraceScope scope("NtfsFileAdditionNode", "readChildren");
    // Depth-first with a stack of its own: a deep tree costs no machine stack.
    struct Pending {
        NtfsFileAdditionNode* node;
        std::int32_t remaining;
    };
    std::vector<Pending> pending;
    if (count > 0)
        pending.push_back({this, count});
    while (!pending.empty()) {
        Pending& top = pending.back();
        if (top.remaining <= 0) {
            pending.pop_back();
            continue;
        }
        --top.remaining;
        NtfsFileAdditionNode* parent = top.node;
        std::uint16_t id = 0;
        std::uint64_t value = 0;
        if (!reader.readIdHeader(stream, id, value))
            return kCodeDamaged;
        std::int32_t childCount = 0;
        std::unique_ptr<NtfsFileAdditionNode> child;
        if (id == NtfsPacket::kIdFileAdditionRecord)
            child = readRecordNode(stream, reader, childCount);
        else if (id == NtfsPacket::kIdFileAdditionPath)
            child = readPathNode(stream, reader, childCount);
        if (!child)
            return kCodeDamaged;
        NtfsFileAdditionNode* added = child.release();
        parent->getChildren().add(added);
        if (childCount > 0)
            pending.push_back({added, childCount});
    }
    return 0;
}

int NtfsFileOperationTable::save(AbstractStream& stream, NtfsFileOperationTableSerialiser& writer)
{
    Core::TraceScope scope(kClassName, "save");
    if (const int code = writeFileDeletions(stream, writer))
        return code;
    return getFileAdditionsRoot().writeTree(stream, writer);
}

int NtfsFileOperationTable::writeFileDeletions(AbstractStream& stream, NtfsFileOperationTableSerialiser& writer)
{
    for (const auto& entry : mFileDeletionRecords) {
        const std::vector<std::uint8_t> bytes = serialise(deletionRecordSet(*entry.second));
        // One packet holds at most 65,535 bytes.
        if (bytes.size() > NtfsPacket::kMaxPacketData
            || !writer.writePacket(stream, NtfsPacket::kIdFileDeletion, NtfsPacket::kValueFileDeletion, bytes.data(),
                                   static_cast<std::uint16_t>(bytes.size())))
            return kCodeWriteFailed;
    }
    if (!writer.writeIdHeader(stream, NtfsPacket::kIdFileDeletion, NtfsPacket::kValueFileDeletion)
        || !writer.writeLength(stream, 0))
        return kCodeWriteFailed;
    return 0;
}

int NtfsFileAdditionPath::write(AbstractStream& stream, NtfsFileOperationTableSerialiser& writer)
{
    PropertySet set;
    set.set(Property(PID_FILE_ADDITION_PATH, getUcs2Name()));
    set.set(Property(PID_FILE_ADDITION_CHILD_COUNT, static_cast<std::int32_t>(getChildCount())));
    const std::vector<std::uint8_t> bytes = serialise(set);
    if (!writer.writeIdHeader(stream, NtfsPacket::kIdFileAdditionPath, 0)
        || !writer.writeLength(stream, static_cast<std::uint32_t>(bytes.size()))
        || !writer.writeRaw(stream, bytes.data(), static_cast<std::int64_t>(bytes.size())))
        return kCodeWriteFailed;
    return 0;
}

int NtfsFileAdditionRecord::write(AbstractStream& stream, NtfsFileOperationTableSerialiser& writer)
{
    PropertySet set;
    set.set(Property(PID_FILE_ADDITION_CHILD_COUNT, static_cast<std::int32_t>(getChildCount())));
    set.set(Property(PID_FILE_ADDITION_IS_DELETED, isDeleted()));
    const auto& streams = getDataStreams();
    Property array(PID_FILE_ADDITION_DATA_STREAM_ENTRY_ARRAY,
                   Utilities::PropertyCount<PropertySet>{static_cast<std::uint32_t>(streams.size())});
    for (std::size_t i = 0; i < streams.size(); ++i) {
        PropertySet streamSet;
        streamSet.set(Property(PID_FILE_ADDITION_DATA_STREAM_TYPE, streams[i].streamType));
        streamSet.set(Property(PID_FILE_ADDITION_DATA_STREAM_NAME, streams[i].streamName));
        streamSet.set(Property(PID_FILE_ADDITION_DATA_STREAM_OFFSET_IN_FILE, streams[i].offset));
        streamSet.set(Property(PID_FILE_ADDITION_DATA_STREAM_LENGTH, streams[i].length));
        array.setPropertySet(streamSet, i);
    }
    set.set(array);
    std::vector<std::uint8_t> bytes = serialise(set);
    const std::vector<std::uint8_t> entryBytes = serialise(directoryEntrySet(getProperties()));
    bytes.insert(bytes.end(), entryBytes.begin(), entryBytes.end());
    if (bytes.size() > NtfsPacket::kMaxPacketData
        || !writer.writePacket(stream, NtfsPacket::kIdFileAdditionRecord, 0, bytes.data(),
                               static_cast<std::uint16_t>(bytes.size())))
        return kCodeWriteFailed;
    return 0;
}

} // namespace Tovra
