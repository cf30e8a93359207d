/*
 * Holds typed property values in memory and turns whole sets into framed binary records and back.
 * A Property has one tag for all its slots; numbers, flags and dates live in a slot's 64-bit
 * scalar, everything else in its bytes. Writing builds the body in memory first, then puts it
 * between a head and a trailer that mirror each other. Reading checks the frame and parses the
 * body through an in-memory stream whose error hooks lead to the caller's. Reading backwards finds
 * the head from the trailer and then uses the forward reader. A nested set is stored as a complete
 * record inside a slot.
 */
#include "Utilities/Properties/PropertySet.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Utilities/Properties/BinaryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "PropertySet";

constexpr std::uint8_t kHeadMagic[4] = {'T', 'V', 'P', 'R'};
// The head magic reversed, so a reader coming from the end can tell a trailer from a head.
constexpr std::uint8_t kTrailerMagic[4] = {'R', 'P', 'V', 'T'};
constexpr std::uint32_t kVersion = 257;
// Bytes of a record besides its body: magic, version and size, 4 bytes each, once in the head and
// once in the trailer.
constexpr std::int64_t kFrameSize = 24;

std::uint32_t magicValue(const std::uint8_t (&magic)[4])
{
    // The first byte is the least significant, so the head magic gives 0x52505654, the form
    // compared with readUInt32 results.
    return static_cast<std::uint32_t>(magic[0]) | static_cast<std::uint32_t>(magic[1]) << 8
           | static_cast<std::uint32_t>(magic[2]) << 16 | static_cast<std::uint32_t>(magic[3]) << 24;
}

// The body rounded up to a multiple of 4 in 32 bits (0xFFFFFFFD and up give 0).
std::uint32_t paddedSize(std::uint32_t bodySize)
{
    // Adding 3 and clearing the two low bits takes 5 to 8 and leaves 8 and 0 as they are.
    return (bodySize + 3u) & ~3u;
}

// Bytes one value of the tag takes in a record (0: no encoding).
std::uint64_t encodedValueSize(std::uint8_t tag)
{
    switch (tag) {
    case PropertyTag::kInt8:
    case PropertyTag::kUInt8:
    case PropertyTag::kBool:
        return 1;
    case PropertyTag::kInt16:
    case PropertyTag::kUInt16:
        return 2;
    case PropertyTag::kInt32:
    case PropertyTag::kUInt32:
        return 4;
    case PropertyTag::kInt64:
    case PropertyTag::kUInt64:
    case PropertyTag::kDateTime:
        return 8;
    default:
        // A buffer value may be empty, so only its 4-byte length prefix is certain.
        return Property::isBufferTag(tag) ? 4 : 0;
    }
}

// Writes a record body to memory; short writes go to the caller's hook.
class PropertySetSerialiser : public BinaryStreamSerialiser {
public:
    PropertySetSerialiser(BinaryStream& stream, BinaryStreamSerialiser& outer)
        : BinaryStreamSerialiser(stream), outer_(outer)
    {
    }
    void onShortWrite() override { outer_.onShortWrite(); }

private:
    // Held by reference: the caller's serialiser must outlive this one.
    BinaryStreamSerialiser& outer_;
};

// Reads one record body from memory; damage goes to the caller's hooks.
class PropertySetDeserialiser : public BinaryStreamDeserialiser {
public:
    PropertySetDeserialiser(BinaryStream& stream, BinaryStreamDeserialiser& outer)
        : BinaryStreamDeserialiser(stream), outer_(outer)
    {
    }
    void onShortRead() override { outer_.onShortRead(); }
    void onFormatError() override { outer_.onFormatError(); }

private:
    // Held by reference: the caller's deserialiser must outlive this one.
    BinaryStreamDeserialiser& outer_;
};

std::uint64_t bytesLeftIn(BinaryStream& stream)
{
    const std::int64_t length = stream.getLength();
    const std::int64_t position = stream.getPosition();
    // A position past the end must give 0, since the negative difference would turn into a huge
    // unsigned count.
    if (position < 0 || position >= length)
        return 0;
    return static_cast<std::uint64_t>(length - position);
}

} // namespace

// --- Property ----------------------------------------------------------------

bool Property::isBufferTag(std::uint8_t tag) noexcept
{
    // These tags keep their value in a slot's bytes; write and readFrom give them a length prefix.
    return tag == PropertyTag::kBinary || tag == PropertyTag::kString || tag == PropertyTag::kUcs2String
           || tag == PropertyTag::kPropertySet || tag == PropertyTag::kUuid;
}

// The typed constructors delegate here first, because their setters reach slot 0 through at() and
// need it to exist.
Property::Property(std::uint32_t id, std::uint8_t tag, std::uint32_t count) : id_(id), tag_(tag), slots_(count) {}

Property::Property(std::uint32_t id, std::int8_t value) : Property(id, PropertyTag::kInt8, 1)
{
    setInt8(value);
}

Property::Property(std::uint32_t id, std::uint8_t value) : Property(id, PropertyTag::kUInt8, 1)
{
    setUInt8(value);
}

Property::Property(std::uint32_t id, std::int16_t value) : Property(id, PropertyTag::kInt16, 1)
{
    setInt16(value);
}

Property::Property(std::uint32_t id, std::uint16_t value) : Property(id, PropertyTag::kUInt16, 1)
{
    setUInt16(value);
}

Property::Property(std::uint32_t id, std::int32_t value) : Property(id, PropertyTag::kInt32, 1)
{
    setInt32(value);
}

Property::Property(std::uint32_t id, std::uint32_t value) : Property(id, PropertyTag::kUInt32, 1)
{
    setUInt32(value);
}

Property::Property(std::uint32_t id, std::int64_t value) : Property(id, PropertyTag::kInt64, 1)
{
    setInt64(value);
}

Property::Property(std::uint32_t id, std::uint64_t value) : Property(id, PropertyTag::kUInt64, 1)
{
    setUInt64(value);
}

Property::Property(std::uint32_t id, const void* data, std::uint32_t length) : Property(id, PropertyTag::kBinary, 1)
{
    setBinary(data, length);
}

Property::Property(std::uint32_t id, const std::string& value) : Property(id, PropertyTag::kString, 1)
{
    setString(value);
}

Property::Property(std::uint32_t id, bool value) : Property(id, PropertyTag::kBool, 1)
{
    setBool(value ? 1u : 0u);
}

// Taking a pointer keeps this overload apart from the plain 64-bit integer one; a null pointer
// stores 0.
Property::Property(std::uint32_t id, const std::uint64_t* dateTime) : Property(id, PropertyTag::kDateTime, 1)
{
    setDateTime(dateTime);
}

Property::Property(std::uint32_t id, const std::u16string& value) : Property(id, PropertyTag::kUcs2String, 1)
{
    setUcs2String(value);
}

Property::Property(std::uint32_t id, const PropertySet& value) : Property(id, PropertyTag::kPropertySet, 1)
{
    setPropertySet(value);
}

Property::Property(std::uint32_t id, const UUID& value) : Property(id, PropertyTag::kUuid, 1)
{
    setUuid(value);
}

Property::Property(BinaryStreamDeserialiser& in)
{
    // The result of readFrom is not kept, so damage shows only through the hooks of in.
    readFrom(in);
}

Property& Property::operator=(const Property& other)
{
    // The old contents go only after the copy was made.
    Property copy(other);
    // The copy leaves with the old contents. As it is a separate object, assigning a property to
    // itself also works.
    swap(copy);
    return *this;
}

void Property::swap(Property& other) noexcept
{
    std::swap(id_, other.id_);
    std::swap(tag_, other.tag_);
    slots_.swap(other.slots_);
}

bool Property::operator==(const Property& other) const
{
    return tag_ == other.tag_ && id_ == other.id_ && slots_ == other.slots_;
}

void Property::setCount(std::size_t count)
{
    while (slots_.size() > count)
        slots_.pop_back();
    // After the loop this can only add slots; values below count stay in place.
    slots_.resize(count);
}

void Property::write(BinaryStreamSerialiser& out) const
{
    // Each property starts with a 9-byte head: id (4), tag (1) and count (4). One 32-bit integer
    // thus takes 13 bytes in all.
    out.writeUInt32(id_);
    out.writeUInt8(tag_);
    out.writeUInt32(static_cast<std::uint32_t>(slots_.size()));
    for (const Slot& slot : slots_) {
        switch (tag_) {
        case PropertyTag::kInt8:
        case PropertyTag::kUInt8:
            // The cast drops the sign extension of the scalar: an Int8 of -1, held as 64 one bits,
            // is written as 0xFF.
            out.writeUInt8(static_cast<std::uint8_t>(slot.scalar));
            break;
        case PropertyTag::kInt16:
        case PropertyTag::kUInt16:
            out.writeUInt16(static_cast<std::uint16_t>(slot.scalar));
            break;
        case PropertyTag::kInt32:
        case PropertyTag::kUInt32:
            out.writeUInt32(static_cast<std::uint32_t>(slot.scalar));
            break;
        case PropertyTag::kInt64:
        case PropertyTag::kUInt64:
        case PropertyTag::kDateTime:
            out.writeUInt64(slot.scalar);
            break;
        case PropertyTag::kBool:
            // The scalar may hold another non-zero byte from setBool; a record gets only 0 or 1.
            out.writeUInt8(slot.scalar != 0 ? 1 : 0);
            break;
        default:
            if (isBufferTag(tag_)) {
                const std::uint32_t length = static_cast<std::uint32_t>(slot.bytes.size());
                out.writeUInt32(length);
                if (length != 0)
                    out.writeBytes(slot.bytes.data(), length);
            }
            break;
        }
    }
}

// Fills this property from the next one in the body. False means that a count or length did not
// fit, so the start of the following property is unknown and the caller must stop. True does not
// rule out damage: a bad tag is reported through onFormatError, and reading goes on if that hook
// returns.
bool Property::readFrom(BinaryStreamDeserialiser& in)
{
    id_ = in.readUInt32();
    tag_ = in.readUInt8();
    if (tag_ == PropertyTag::kNone)
        in.onFormatError();
    const std::uint32_t count = in.readUInt32();
    slots_.clear();

    // Every value takes at least this many bytes of the record (a tag
    // without an encoding is held to one byte per slot): a count beyond
    // what is left is damage, found before the slots are allocated.
    const std::uint64_t least = std::max<std::uint64_t>(encodedValueSize(tag_), 1);
    // Ten Int32 values with 36 bytes left fail here, as 36 / 4 allows only nine.
    if (count > in.bytesLeft() / least) {
        in.onFormatError();
        return false;
    }
    setCount(count);

    for (Slot& slot : slots_) {
        switch (tag_) {
        case PropertyTag::kInt8:
            // Widened with its sign exactly as setInt8 does, so a value read from a record has the
            // same scalar as one set in memory.
            slot.scalar = static_cast<std::uint64_t>(static_cast<std::int64_t>(in.readInt8()));
            break;
        case PropertyTag::kUInt8:
            slot.scalar = in.readUInt8();
            break;
        case PropertyTag::kInt16:
            slot.scalar = static_cast<std::uint64_t>(static_cast<std::int64_t>(in.readInt16()));
            break;
        case PropertyTag::kUInt16:
            slot.scalar = in.readUInt16();
            break;
        case PropertyTag::kInt32:
            slot.scalar = static_cast<std::uint64_t>(static_cast<std::int64_t>(in.readInt32()));
            break;
        case PropertyTag::kUInt32:
            slot.scalar = in.readUInt32();
            break;
        case PropertyTag::kInt64:
        case PropertyTag::kUInt64:
        case PropertyTag::kDateTime:
            slot.scalar = in.readUInt64();
            break;
        case PropertyTag::kBool:
            slot.scalar = in.readBool() ? 1 : 0;
            break;
        default:
            if (isBufferTag(tag_)) {
                const std::uint32_t length = in.readUInt32();
                // Checked before the resize, so that a damaged length cannot ask for a huge
                // allocation.
                if (length > in.bytesLeft()) {
                    in.onFormatError();
                    return false;
                }
                // The scalar repeats the byte count, as in setBytes, so slots that were read and
                // slots that were set agree in both parts.
                slot.scalar = length;
                if (length != 0) {
                    slot.bytes.resize(length);
                    in.readBytes(slot.bytes.data(), length);
                }
            } else {
                // No length is known for such a tag, so nothing is consumed; the error is reported
                // once for each slot.
                in.onFormatError();
            }
            break;
        }
    }
    return true;
}

std::int8_t Property::getInt8(std::size_t i) const
{
    // The getters do not compare the tag with the type asked for; they cut the scalar down to
    // size. An Int32 of 300 read here gives 44. The index is checked by at().
    return static_cast<std::int8_t>(slots_.at(i).scalar);
}

std::uint8_t Property::getUInt8(std::size_t i) const
{
    return static_cast<std::uint8_t>(slots_.at(i).scalar);
}

std::int16_t Property::getInt16(std::size_t i) const
{
    return static_cast<std::int16_t>(slots_.at(i).scalar);
}

std::uint16_t Property::getUInt16(std::size_t i) const
{
    return static_cast<std::uint16_t>(slots_.at(i).scalar);
}

std::int32_t Property::getInt32(std::size_t i) const
{
    return static_cast<std::int32_t>(slots_.at(i).scalar);
}

std::uint32_t Property::getUInt32(std::size_t i) const
{
    return static_cast<std::uint32_t>(slots_.at(i).scalar);
}

std::int64_t Property::getInt64(std::size_t i) const
{
    return static_cast<std::int64_t>(slots_.at(i).scalar);
}

std::uint64_t Property::getUInt64(std::size_t i) const
{
    return slots_.at(i).scalar;
}

std::uint64_t Property::getDateTime(std::size_t i) const
{
    return slots_.at(i).scalar;
}

bool Property::getBool(std::size_t i) const
{
    return slots_.at(i).scalar != 0;
}

void Property::getBinary(void* destination, std::size_t i) const
{
    const Slot& slot = slots_.at(i);
    // The destination must have room for the slot's whole byte count. An empty value leaves it
    // untouched.
    if (!slot.bytes.empty())
        std::memcpy(destination, slot.bytes.data(), slot.bytes.size());
}

std::string Property::getString(std::size_t i) const
{
    const Slot& slot = slots_.at(i);
    return std::string(slot.bytes.begin(), slot.bytes.end());
}

std::u16string Property::getUcs2String(std::size_t i) const
{
    // Stored as UTF-8 by setUcs2String, so the bytes are read as a plain string first and then
    // converted.
    return ExtLib::utf8StringToUcs2(getString(i));
}

UUID Property::getUuid(std::size_t i) const
{
    const Slot& slot = slots_.at(i);
    // A damaged record may hold fewer than 16 bytes; the rest reads as 0.
    UUID stored{};
    std::memcpy(&stored, slot.bytes.data(), std::min<std::size_t>(slot.bytes.size(), sizeof stored));
    return uuidFromLittleEndian(stored);
}

PropertySet Property::getPropertySet(std::size_t i) const
{
    const Slot& slot = slots_.at(i);
    BinaryStreamMemory stream(static_cast<const void*>(slot.bytes.data()), slot.bytes.size());
    BinaryStreamDeserialiserSimple in(stream);
    PropertySet set;
    // Strict mode: the result is always 0, and damage in the stored record goes to the hooks of
    // in.
    set.read(stream, in, false);
    return set;
}

const std::uint8_t* Property::getBufferData(std::size_t i) const
{
    const Slot& slot = slots_.at(i);
    // An empty value gives null. The pointer refers to the slot's own storage, so it lasts only
    // until that slot is changed or destroyed.
    return slot.bytes.empty() ? nullptr : slot.bytes.data();
}

void Property::setInt8(std::int8_t value, std::size_t i)
{
    slots_.at(i).scalar = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

void Property::setUInt8(std::uint8_t value, std::size_t i)
{
    slots_.at(i).scalar = value;
}

void Property::setInt16(std::int16_t value, std::size_t i)
{
    slots_.at(i).scalar = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

void Property::setUInt16(std::uint16_t value, std::size_t i)
{
    slots_.at(i).scalar = value;
}

void Property::setInt32(std::int32_t value, std::size_t i)
{
    slots_.at(i).scalar = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

void Property::setUInt32(std::uint32_t value, std::size_t i)
{
    slots_.at(i).scalar = value;
}

void Property::setInt64(std::int64_t value, std::size_t i)
{
    slots_.at(i).scalar = static_cast<std::uint64_t>(value);
}

void Property::setUInt64(std::uint64_t value, std::size_t i)
{
    slots_.at(i).scalar = value;
}

void Property::setDateTime(const std::uint64_t* value, std::size_t i)
{
    slots_.at(i).scalar = value ? *value : 0;
}

void Property::setBool(unsigned value, std::size_t i)
{
    // Only the low byte is kept: 2 reads as true, while 256 is stored as 0 and reads as false.
    slots_.at(i).scalar = value & 0xFFu;
}

// Shared by all buffer setters. The new bytes are copied before the old ones are given up, so the
// slot is unchanged if the allocation throws, and data may point into the same slot. With length 0
// data is not looked at and may be null.
void Property::setBytes(const void* data, std::size_t length, std::size_t i)
{
    Slot& slot = slots_.at(i);
    std::vector<std::uint8_t> bytes;
    if (length != 0) {
        const auto* first = static_cast<const std::uint8_t*>(data);
        bytes.assign(first, first + length);
    }
    slot.bytes.swap(bytes);
    slot.scalar = length;
}

void Property::setBinary(const void* data, std::uint32_t length, std::size_t i)
{
    setBytes(data, length, i);
}

void Property::setString(const std::string& value, std::size_t i)
{
    setBytes(value.data(), value.size(), i);
}

void Property::setUcs2String(const std::u16string& value, std::size_t i)
{
    const std::string bytes = ExtLib::ucs2ToUtf8(value);
    setBytes(bytes.data(), bytes.size(), i);
}

void Property::setUuid(const UUID& value, std::size_t i)
{
    // Converted to a fixed byte order before storing; getUuid converts back.
    const UUID stored = uuidToLittleEndian(value);
    setBytes(&stored, sizeof stored, i);
}

void Property::setPropertySet(const PropertySet& value, std::size_t i)
{
    BinaryStreamMemory stream(128);
    BinaryStreamSerialiserSimple out(stream);
    // The slot receives a full record with head and trailer, so even an empty set takes 24 bytes.
    // getPropertySet reads it back with the ordinary reader.
    value.write(out);
    setBytes(stream.getBuffer(), stream.size(), i);
}

// --- PropertySet -------------------------------------------------------------

PropertySet& PropertySet::operator=(const PropertySet& other)
{
    // The copy is made before the swap, so this set keeps its contents if copying throws.
    if (this != &other) {
        Map copy(other.properties_);
        properties_.swap(copy);
    }
    return *this;
}

void PropertySet::insert(const Property& property)
{
    Core::TraceScope scope(kClassName, "insert");
    // An entry that already has this id stays and the new property is dropped; use set to
    // overwrite.
    properties_.emplace(property.getId(), property);
}

void PropertySet::set(const Property& property)
{
    Core::TraceScope scope(kClassName, "set");
    // Overwrites the entry with the same id, or adds one if there is none.
    const auto i = properties_.find(property.getId());
    if (i == properties_.end())
        properties_.emplace(property.getId(), property);
    else
        i->second = property;
}

void PropertySet::replace(const Property& property)
{
    Core::TraceScope scope(kClassName, "replace");
    // Takes the same steps as set, so a missing property is added here too, not refused.
    const auto i = properties_.find(property.getId());
    if (i == properties_.end())
        properties_.emplace(property.getId(), property);
    else
        i->second = property;
}

void PropertySet::erase(std::uint32_t id)
{
    Core::TraceScope scope(kClassName, "erase");
    properties_.erase(id);
}

const Property& PropertySet::operator[](std::uint32_t id) const
{
    Core::TraceScope scope(kClassName, "operator[] const");
    const auto i = properties_.find(id);
    TOVRA_ASSERT(i != properties_.end());
    // Whatever the assertion does, a missing id must not get past this point, as the end iterator
    // cannot be dereferenced.
    if (i == properties_.end())
        throw Core::XAssert(TOVRA_HERE, "i != properties_.end()");
    return i->second;
}

PropertySet PropertySet::merge(const PropertySet& first, const PropertySet& second)
{
    Core::TraceScope scope(kClassName, "merge");
    PropertySet result(first);
    // Where both sets hold an id, the entry copied from first stays and the one from second is
    // ignored.
    for (const auto& entry : second.properties_)
        result.properties_.emplace(entry.first, entry.second);
    return result;
}

PropertySet PropertySet::subset(const std::uint32_t* ids, std::size_t count) const
{
    PropertySet result;
    for (std::size_t n = 0; n < count; ++n) {
        // Ids that this set lacks are skipped, and an id listed twice appears once in the result.
        const auto i = properties_.find(ids[n]);
        if (i != properties_.end())
            result.properties_.emplace(i->first, i->second);
    }
    return result;
}

// Lays out the record as magic, version, size, padded body, size, version, magic. The size stands
// before the body, so the body is built in memory to learn its length before anything goes to out.
void PropertySet::write(BinaryStreamSerialiser& out) const
{
    Core::TraceScope scope(kClassName, "write");
    BinaryStreamMemory body(128);
    PropertySetSerialiser bodyOut(body, out);
    for (const auto& entry : properties_)
        entry.second.write(bodyOut);
    const std::uint32_t bodySize = static_cast<std::uint32_t>(body.size());
    const std::uint32_t padded = paddedSize(bodySize);
    static constexpr std::uint8_t kZeros[4] = {};
    // At most three zeros are added. The size fields keep the length without them: a 13-byte body
    // is stored in 16 bytes with size 13, and the record takes 40.
    if (padded > bodySize)
        bodyOut.writeBytes(kZeros, padded - bodySize);

    out.writeBytes(kHeadMagic, 4);
    out.writeUInt32(kVersion);
    out.writeUInt32(bodySize);
    if (padded != 0)
        out.writeBytes(body.getBuffer(), padded);
    // The trailer repeats the head's fields in reverse order, which lets readBackwards step from
    // the magic to the version and then to the size.
    out.writeUInt32(bodySize);
    out.writeUInt32(kVersion);
    out.writeBytes(kTrailerMagic, 4);
}

// Reads one record at the current position, replacing the contents of this set; in must read from
// the same stream. Returns 0 after reading, and in lenient mode also 1 for a newer version or 2
// where no record is found. Those early returns leave the stream position where it is, so a caller
// that is probing must restore it.
int PropertySet::read(BinaryStream& stream, BinaryStreamDeserialiser& in, bool lenient)
{
    Core::TraceScope scope(kClassName, "read");
    properties_.clear();
    // Checked before the first read, so that too little data gives 2 without calling the hooks of
    // in.
    if (lenient && stream.getLength() - stream.getPosition() < kFrameSize)
        return 2;

    if (in.readUInt32() != magicValue(kHeadMagic)) {
        if (lenient)
            return 2;
        in.onFormatError();
    }
    const std::uint32_t version = in.readUInt32();
    // Lower version numbers are accepted; the trailer must then repeat the number found here.
    if (version > kVersion) {
        if (lenient)
            return 1;
        // If the hook returns, reading goes on as if the version were known.
        in.onFormatError();
    }
    const std::uint32_t bodySize = in.readUInt32();
    const std::uint32_t padded = paddedSize(bodySize);

    if (padded != 0) {
        // A body longer than the data is damage; only what is there is read.
        std::uint64_t available = padded;
        const std::uint64_t left = bytesLeftIn(stream);
        if (available > left) {
            in.onFormatError();
            available = left;
        }
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(available));
        if (available != 0)
            in.readBytes(buffer.data(), static_cast<std::uint32_t>(available));
        if (available < padded)
            in.onShortRead();

        // The padding has been taken from the stream but must not be parsed: with a size of 13, 16
        // bytes are read and 13 are used.
        const std::size_t used = static_cast<std::size_t>(std::min<std::uint64_t>(bodySize, available));
        BinaryStreamMemory bodyStream(static_cast<const void*>(buffer.data()), used);
        PropertySetDeserialiser bodyIn(bodyStream, in);
        while (bodyStream.getPosition() < static_cast<std::int64_t>(used)) {
            Property property;
            // The rest of the body cannot be split into properties any more. Those already
            // inserted stay, and the trailer can still be checked, as the outer stream is already
            // past the body.
            if (!property.readFrom(bodyIn))
                break;
            // If a record repeats an id, its first property is the one kept.
            insert(property);
        }
    }

    // From the size field on, lenient makes no difference: a mismatch goes to the hooks, and the
    // result is still 0.
    if (in.readUInt32() != bodySize)
        in.onFormatError();
    if (in.readUInt32() != version)
        in.onFormatError();
    if (in.readUInt32() != magicValue(kTrailerMagic))
        in.onFormatError();
    return 0;
}

// Reads the record that ends at the current position and, once its head is located, leaves the
// stream at the record's start. Repeated calls can therefore walk through adjoining records from
// last to first. Result codes are those of read.
int PropertySet::readBackwards(BinaryStream& stream, BinaryStreamDeserialiser& in, bool lenient)
{
    Core::TraceScope scope(kClassName, "readBackwards");
    properties_.clear();
    if (lenient && stream.getLength() < kFrameSize)
        return 2;

    const std::int64_t end = stream.getPosition();
    if (end < kFrameSize) {
        if (lenient)
            return 2;
        in.onFormatError();
        // Too few bytes lie before the position for a frame; going to 0 leaves nothing further to
        // walk back over, and the set stays empty.
        stream.setPosition(0);
        return 0;
    }

    stream.seekFromCurrent(-4);
    if (in.readUInt32() != magicValue(kTrailerMagic)) {
        if (lenient)
            return 2;
        in.onFormatError();
    }
    // Each read moves 4 bytes forward, so stepping back 8 reaches the field before the one just
    // read.
    stream.seekFromCurrent(-8);
    const std::uint32_t version = in.readUInt32();
    if (version > kVersion) {
        if (lenient)
            return 1;
        in.onFormatError();
    }
    stream.seekFromCurrent(-8);
    const std::uint32_t bodySize = in.readUInt32();
    const std::uint32_t padded = paddedSize(bodySize);

    // The record must start at or after the stream's first byte.
    if (static_cast<std::int64_t>(padded) > end - kFrameSize) {
        if (lenient)
            return 2;
        in.onFormatError();
        // As above, the strict case ends with an empty set at the start of the stream.
        stream.setPosition(0);
        return 0;
    }
    // After the size was read the position is 8 bytes before the record's end, so the other 16
    // frame bytes and the body remain to be crossed. For a 13-byte body that is 32 back, 40 from
    // the end.
    stream.seekFromCurrent(-(static_cast<std::int64_t>(padded) + 16));

    const std::int64_t start = stream.getPosition();
    // The forward reader checks the head too, so both ends of the record are verified.
    const int result = read(stream, in, lenient);
    // Put back whatever the result, since read has moved on through the record.
    stream.setPosition(start);
    return result;
}

} // namespace Tovra::Utilities
