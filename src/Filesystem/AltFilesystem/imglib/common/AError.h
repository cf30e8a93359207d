// The portable library's exception: a handle to a shared, counted record of
// typed attributes.
#pragma once

#include "Filesystem/AltFilesystem/imglib/common/AValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class AReadStream;
class AWriteStream;

// Attribute keys of an error record.
enum AErrorKey : std::int32_t {
    kKeyArgument = 1,
    kKeyAttributeName = 2,
    kKeyAttributeType = 3,
    kKeyBuffer = 4,
    kKeyCompressionEngine = 5,
    kKeyCompressionEngineStatus = 6,
    kKeyCylinder = 7,
    kKeyDisk = 8,
    kKeyEncryptionEngine = 9,
    kKeyEncryptionEngineStatus = 10,
    kKeyCRuntimeStatus = 11,
    kKeyGenericErrorNumber = 12,
    kKeyFileName = 13,
    kKeyFileNumber = 14,
    kKeyHead = 15,
    kKeyHttpStatus = 16,
    kKeyInt13hErrorCode = 17,
    kKeyInt13hErrorMessage = 18,
    kKeyInterfaceType = 19,
    kKeyLogicalBlockAddress = 20,
    kKeyLibraryRevision = 21,
    kKeyMinimumLibraryRevision = 22,
    kKeyNote = 23,
    kKeyOffset = 24,
    kKeyOriginalStatus = 25,
    kKeyPartition = 26,
    kKeyPath = 27,
    kKeyReferenceCount = 28,
    kKeySector = 29,
    kKeySectorCount = 30,
    kKeyContiguousSectors = 31,
    kKeyFileSegment = 32,
    kKeyCondition = 33,
    kKeySourceFile = 34,
    kKeyLineNumber = 35,
    kKeyStackTrace = 36,
    kKeyStatus = 37,
};

// The display name of a key ("" for none).
const char* errorKeyName(std::int32_t key);

// Error ids the library raises (the registry has the full table).
enum AErrorId : std::uint32_t {
    kErrorNone = 0,
    kErrorAssert = 1,
    kErrorCancelled = 2,
    kErrorArgument = 3,
    kErrorDeserialize = 4,
    kErrorMemory = 5,
    kErrorNotSupported = 8,
    kErrorBufferTooSmall = 10,
    kErrorApiMisuse = 12,
    kErrorDiskLocation = 30,
    kErrorDiskNotWritable = 34,
    kErrorDiskRead = 35,
    kErrorDiskWrite = 36,
    kErrorDirectoryOpen = 90,
    kErrorFileAttribute = 91,
    kErrorPathInvalid = 92,
    kErrorFileCreate = 94,
    kErrorFileDelete = 95,
    kErrorNameNotUnique = 96,
    kErrorFileOpen = 97,
    kErrorFileRead = 98,
    kErrorEntryNotFound = 99,
    kErrorFileResize = 100,
    kErrorFileSeek = 101,
    kErrorFileTooLarge = 102,
    kErrorVolumeFull = 103,
    kErrorVolumeInvalid = 104,
    kErrorVolumeMount = 106,
    kErrorVolumeNotWritable = 107,
    kErrorPartitionTooBig = 109,
    kErrorPartitionTooSmall = 110,
    kErrorFsLocation = 111,
    kErrorNoSpace = 152,
};

class AErrorInfo {
public:
    static AErrorInfo* create(std::uint32_t id, const char* sourceFile, std::uint32_t line);
    static void addRef(AErrorInfo* info);
    static void release(AErrorInfo* info);

    void setStatus(std::uint32_t id);
    std::uint32_t status() const { return getUInt32(kKeyStatus); }

    void setBool(std::int32_t key, bool value);
    void setInt8(std::int32_t key, std::int8_t value);
    void setInt16(std::int32_t key, std::int16_t value);
    void setInt32(std::int32_t key, std::int32_t value);
    void setInt64(std::int32_t key, std::int64_t value);
    void setUInt8(std::int32_t key, std::uint8_t value);
    void setUInt16(std::int32_t key, std::uint16_t value);
    void setUInt32(std::int32_t key, std::uint32_t value);
    void setUInt64(std::int32_t key, std::uint64_t value);
    void setFloat(std::int32_t key, float value);
    void setDouble(std::int32_t key, double value);
    void setBuffer(std::int32_t key, std::unique_ptr<ABuffer> buffer);
    // A second Note is joined to the first with two blanks.
    void setText(std::int32_t key, std::string text);

    // The first attribute with the key; 0 or "" when there is none.
    bool getBool(std::int32_t key) const { return (bits(key) & 0xFF) != 0; }
    std::uint8_t getUInt8(std::int32_t key) const { return static_cast<std::uint8_t>(bits(key)); }
    std::uint16_t getUInt16(std::int32_t key) const { return static_cast<std::uint16_t>(bits(key)); }
    std::uint32_t getUInt32(std::int32_t key) const { return static_cast<std::uint32_t>(bits(key)); }
    std::uint64_t getUInt64(std::int32_t key) const { return bits(key); }
    std::string getText(std::int32_t key) const;

    bool has(std::int32_t key) const { return find(key) != nullptr; }
    void remove(std::int32_t key);
    std::size_t attributeCount() const { return mAttributes.size(); }
    std::int32_t keyAt(std::size_t index) const { return mAttributes.at(index).first; }

    void appendText(std::string& out) const;
    std::uint32_t write(AWriteStream& stream) const;
    void read(AReadStream& stream);
    std::uint32_t serializedSize() const;

private:
    AErrorInfo() = default;
    const AValue* find(std::int32_t key) const;
    AValue* find(std::int32_t key);
    std::uint64_t bits(std::int32_t key) const;
    void append(std::int32_t key, AValue value) { mAttributes.emplace_back(key, std::move(value)); }
    void replace(std::int32_t key, AValue value);

    std::vector<std::pair<std::int32_t, AValue>> mAttributes;
};

class AError {
public:
    AError(std::uint32_t id, const char* sourceFile, std::uint32_t line);
    AError(std::uint32_t id, const char* sourceFile, std::uint32_t line, std::string note);
    // An empty record (tests, streams).
    AError();
    AError(const AError& other);
    AError& operator=(const AError& other);
    ~AError();

    AErrorInfo& info() const { return *mInfo; }
    std::uint32_t status() const { return mInfo->status(); }
    std::string note() const { return mInfo->getText(kKeyNote); }

private:
    AErrorInfo* mInfo;
};
