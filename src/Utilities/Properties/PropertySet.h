// Typed values keyed by 32-bit property ids, and their framed record:
//   "TVPR", uint32 257, uint32 S, body (S bytes of properties, zero-padded to
//   a multiple of 4), uint32 S, uint32 257, "RPVT"; all integers little-endian.
#pragma once

#include "Utilities/Properties/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tovra::Utilities {

class BinaryStream;
class BinaryStreamDeserialiser;
class BinaryStreamSerialiser;
class PropertySet;

// The type tags of a property.
struct PropertyTag {
    static constexpr std::uint8_t kNone = 0xC1; // recognised by readers, never made
    static constexpr std::uint8_t kInt8 = 0xC2;
    static constexpr std::uint8_t kUInt8 = 0xC3;
    static constexpr std::uint8_t kInt16 = 0xC4;
    static constexpr std::uint8_t kUInt16 = 0xC5;
    static constexpr std::uint8_t kInt32 = 0xC6;
    static constexpr std::uint8_t kUInt32 = 0xC7;
    static constexpr std::uint8_t kInt64 = 0xC8;
    static constexpr std::uint8_t kUInt64 = 0xC9;
    static constexpr std::uint8_t kBinary = 0xCA;
    static constexpr std::uint8_t kString = 0xCB;
    static constexpr std::uint8_t kBool = 0xCC;
    static constexpr std::uint8_t kDateTime = 0xCD;
    static constexpr std::uint8_t kUcs2String = 0xCE;
    static constexpr std::uint8_t kPropertySet = 0xCF;
    static constexpr std::uint8_t kStreamOffset = 0xD0; // no value encoding
    static constexpr std::uint8_t kUuid = 0xD1;
};

// Value types without a C++ type of their own, for PropertyCount.
struct PropertyBinary {};
struct PropertyDateTime {};

// A count of zero slots of the tag that belongs to T (the integer types,
// bool, std::string, std::u16string, UUID, PropertySet, PropertyBinary,
// PropertyDateTime).
template <typename T>
struct PropertyCount {
    std::uint32_t count;
};

template <typename T> struct PropertyTagOf;
template <> struct PropertyTagOf<std::int8_t> { static constexpr std::uint8_t value = PropertyTag::kInt8; };
template <> struct PropertyTagOf<std::uint8_t> { static constexpr std::uint8_t value = PropertyTag::kUInt8; };
template <> struct PropertyTagOf<std::int16_t> { static constexpr std::uint8_t value = PropertyTag::kInt16; };
template <> struct PropertyTagOf<std::uint16_t> { static constexpr std::uint8_t value = PropertyTag::kUInt16; };
template <> struct PropertyTagOf<std::int32_t> { static constexpr std::uint8_t value = PropertyTag::kInt32; };
template <> struct PropertyTagOf<std::uint32_t> { static constexpr std::uint8_t value = PropertyTag::kUInt32; };
template <> struct PropertyTagOf<std::int64_t> { static constexpr std::uint8_t value = PropertyTag::kInt64; };
template <> struct PropertyTagOf<std::uint64_t> { static constexpr std::uint8_t value = PropertyTag::kUInt64; };
template <> struct PropertyTagOf<PropertyBinary> { static constexpr std::uint8_t value = PropertyTag::kBinary; };
template <> struct PropertyTagOf<std::string> { static constexpr std::uint8_t value = PropertyTag::kString; };
template <> struct PropertyTagOf<bool> { static constexpr std::uint8_t value = PropertyTag::kBool; };
template <> struct PropertyTagOf<PropertyDateTime> { static constexpr std::uint8_t value = PropertyTag::kDateTime; };
template <> struct PropertyTagOf<std::u16string> { static constexpr std::uint8_t value = PropertyTag::kUcs2String; };
template <> struct PropertyTagOf<PropertySet> { static constexpr std::uint8_t value = PropertyTag::kPropertySet; };
template <> struct PropertyTagOf<UUID> { static constexpr std::uint8_t value = PropertyTag::kUuid; };

// One id, one type tag and an array of value slots. A scalar tag keeps the
// value widened to 64 bits; a buffer tag keeps the bytes and their length.
class Property {
public:
    static bool isBufferTag(std::uint8_t tag) noexcept;

    Property(std::uint32_t id, std::uint8_t tag, std::uint32_t count);
    template <typename T>
    Property(std::uint32_t id, PropertyCount<T> count) : Property(id, PropertyTagOf<T>::value, count.count)
    {
    }

    Property(std::uint32_t id, std::int8_t value);
    Property(std::uint32_t id, std::uint8_t value);
    Property(std::uint32_t id, std::int16_t value);
    Property(std::uint32_t id, std::uint16_t value);
    Property(std::uint32_t id, std::int32_t value);
    Property(std::uint32_t id, std::uint32_t value);
    Property(std::uint32_t id, std::int64_t value);
    Property(std::uint32_t id, std::uint64_t value);
    Property(std::uint32_t id, const void* data, std::uint32_t length);
    Property(std::uint32_t id, const std::string& value);
    Property(std::uint32_t id, bool value);
    Property(std::uint32_t id, const std::uint64_t* dateTime);
    Property(std::uint32_t id, const std::u16string& value);
    Property(std::uint32_t id, const PropertySet& value);
    Property(std::uint32_t id, const UUID& value);
    // Text literals would otherwise become bool properties.
    Property(std::uint32_t id, const char* value) = delete;
    Property(std::uint32_t id, const char16_t* value) = delete;

    // Reads one encoded property. Damage goes to the deserialiser's hooks; a
    // count or length beyond the bytes left is reported as a format error
    // and leaves the values read so far.
    explicit Property(BinaryStreamDeserialiser& in);

    Property(const Property& other) = default;
    Property(Property&& other) noexcept = default;
    Property& operator=(const Property& other);
    Property& operator=(Property&& other) noexcept = default;
    ~Property() = default;

    void swap(Property& other) noexcept;
    bool operator==(const Property& other) const;

    void write(BinaryStreamSerialiser& out) const;

    std::uint32_t getId() const noexcept { return id_; }
    std::uint8_t getTag() const noexcept { return tag_; }
    std::size_t getCount() const noexcept { return slots_.size(); }
    // Shrinking drops the last slots; new slots are zero.
    void setCount(std::size_t count);

    // Getters do not look at the tag; i must be below the count.
    std::int8_t getInt8(std::size_t i = 0) const;
    std::uint8_t getUInt8(std::size_t i = 0) const;
    std::int16_t getInt16(std::size_t i = 0) const;
    std::uint16_t getUInt16(std::size_t i = 0) const;
    std::int32_t getInt32(std::size_t i = 0) const;
    std::uint32_t getUInt32(std::size_t i = 0) const;
    std::int64_t getInt64(std::size_t i = 0) const;
    // For a buffer tag: the byte length.
    std::uint64_t getUInt64(std::size_t i = 0) const;
    std::uint64_t getDateTime(std::size_t i = 0) const;
    bool getBool(std::size_t i = 0) const;
    // Copies the slot's bytes; size the destination with getUInt64.
    void getBinary(void* destination, std::size_t i = 0) const;
    std::string getString(std::size_t i = 0) const;
    std::u16string getUcs2String(std::size_t i = 0) const;
    UUID getUuid(std::size_t i = 0) const;
    // A damaged nested record gives whatever could be read.
    PropertySet getPropertySet(std::size_t i = 0) const;
    // The slot's bytes, or null when it holds none.
    const std::uint8_t* getBufferData(std::size_t i = 0) const;

    void setInt8(std::int8_t value, std::size_t i = 0);
    void setUInt8(std::uint8_t value, std::size_t i = 0);
    void setInt16(std::int16_t value, std::size_t i = 0);
    void setUInt16(std::uint16_t value, std::size_t i = 0);
    void setInt32(std::int32_t value, std::size_t i = 0);
    void setUInt32(std::uint32_t value, std::size_t i = 0);
    void setInt64(std::int64_t value, std::size_t i = 0);
    void setUInt64(std::uint64_t value, std::size_t i = 0);
    void setDateTime(const std::uint64_t* value, std::size_t i = 0);
    // Stores the low byte of value.
    void setBool(unsigned value, std::size_t i = 0);
    void setBinary(const void* data, std::uint32_t length, std::size_t i = 0);
    void setString(const std::string& value, std::size_t i = 0);
    void setUcs2String(const std::u16string& value, std::size_t i = 0);
    void setUuid(const UUID& value, std::size_t i = 0);
    void setPropertySet(const PropertySet& value, std::size_t i = 0);

private:
    friend class PropertySet;

    struct Slot {
        std::uint64_t scalar = 0;
        // Buffer tags only; empty means no buffer.
        std::vector<std::uint8_t> bytes;

        bool operator==(const Slot& other) const = default;
    };

    Property() = default;
    // False when a count or length ran past the data (reported already).
    bool readFrom(BinaryStreamDeserialiser& in);
    void setBytes(const void* data, std::size_t length, std::size_t i);

    std::uint32_t id_ = 0;
    std::uint8_t tag_ = PropertyTag::kNone;
    std::vector<Slot> slots_;
};

// Properties in ascending id order, at most one per id. A value type.
class PropertySet {
public:
    using Map = std::map<std::uint32_t, Property>;
    using const_iterator = Map::const_iterator;

    PropertySet() = default;
    PropertySet(const PropertySet& other) = default;
    PropertySet& operator=(const PropertySet& other);
    ~PropertySet() = default;

    bool operator==(const PropertySet& other) const { return properties_ == other.properties_; }
    bool operator!=(const PropertySet& other) const { return !(*this == other); }

    // Adds a copy; a property already stored under the id stays.
    void insert(const Property& property);
    // Adds a copy, or replaces the stored property's type and values.
    void set(const Property& property);
    // Replaces the stored property with the id; an absent id adds it.
    void replace(const Property& property);
    void erase(std::uint32_t id);
    bool contains(std::uint32_t id) const { return properties_.count(id) != 0; }
    // The id must be present (asserted).
    const Property& operator[](std::uint32_t id) const;

    // A copy of first plus the properties of second whose ids first lacks.
    static PropertySet merge(const PropertySet& first, const PropertySet& second);
    // Copies of the properties whose ids are listed (each once).
    PropertySet subset(const std::uint32_t* ids, std::size_t count) const;

    // One framed record through the serialiser.
    void write(BinaryStreamSerialiser& out) const;
    // Replaces the contents with the record at the stream's position; in is
    // a deserialiser over that stream. 0: a record was read (strict mode
    // always; soundness goes to the hooks); lenient only: 1 a version newer
    // than 257, 2 no record (under 24 bytes left, wrong magic).
    int read(BinaryStream& stream, BinaryStreamDeserialiser& in, bool lenient);
    // Reads the record that ends at the stream's position and leaves the
    // position on its first byte. A record that cannot fit before the
    // position gives 2 in lenient mode; in strict mode a format error, an
    // empty set and position 0.
    int readBackwards(BinaryStream& stream, BinaryStreamDeserialiser& in, bool lenient);

    const_iterator begin() const noexcept { return properties_.begin(); }
    const_iterator end() const noexcept { return properties_.end(); }
    std::size_t size() const noexcept { return properties_.size(); }
    bool empty() const noexcept { return properties_.empty(); }
    void clear() noexcept { properties_.clear(); }

private:
    Map properties_;
};

} // namespace Tovra::Utilities
