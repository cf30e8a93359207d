#include "Filesystem/AltFilesystem/imglib/common/AError.h"

#include "Filesystem/AltFilesystem/imglib/common/AStream.h"

#include <array>

namespace {

constexpr std::uint32_t kStartMarker = 0x356F3701;
constexpr std::uint32_t kEndMarker = 0xE7D0F356;

constexpr std::array<const char*, 38> kKeyNames = {
    "",
    "Argument",
    "Attribute name",
    "Attribute type",
    "Buffer",
    "Compression engine",
    "Compression engine status",
    "Cylinder",
    "Disk",
    "Encryption engine",
    "Encryption engine status",
    "C runtime status",
    "Generic error number",
    "File name",
    "File number",
    "Head",
    "HTTP status",
    "Int13h error code",
    "Int13h error message",
    "Interface type",
    "Logical block address",
    "Imaging library revision",
    "Minimum imaging library revision",
    "Note",
    "Offset",
    "Original status",
    "Partition",
    "Path",
    "Reference count",
    "Sector",
    "Sector count",
    "Contiguous sectors available",
    "File segment",
    "Condition",
    "Source file",
    "Line number",
    "Stack trace",
    "Status",
};

} // namespace

const char* errorKeyName(std::int32_t key)
{
    return key > 0 && key < static_cast<std::int32_t>(kKeyNames.size()) ? kKeyNames[key] : "";
}

AErrorInfo* AErrorInfo::create(std::uint32_t id, const char* sourceFile, std::uint32_t line)
{
    auto* info = new AErrorInfo;
    info->append(kKeyStatus, AValue::ofUInt32(id));
    if (sourceFile != nullptr) {
        info->append(kKeySourceFile, AValue::ofText(sourceFile));
    }
    if (line != 0) {
        info->append(kKeyLineNumber, AValue::ofUInt32(line));
    }
    info->append(kKeyStackTrace, AValue::ofText(""));
    info->append(kKeyReferenceCount, AValue::ofUInt32(1));
    return info;
}

void AErrorInfo::addRef(AErrorInfo* info)
{
    info->replace(kKeyReferenceCount, AValue::ofUInt32(info->getUInt32(kKeyReferenceCount) + 1));
}

void AErrorInfo::release(AErrorInfo* info)
{
    const std::uint32_t count = info->getUInt32(kKeyReferenceCount);
    if (count <= 1) {
        delete info;
        return;
    }
    info->replace(kKeyReferenceCount, AValue::ofUInt32(count - 1));
}

const AValue* AErrorInfo::find(std::int32_t key) const
{
    for (const auto& [k, value] : mAttributes) {
        if (k == key) {
            return &value;
        }
    }
    return nullptr;
}

AValue* AErrorInfo::find(std::int32_t key)
{
    return const_cast<AValue*>(static_cast<const AErrorInfo*>(this)->find(key));
}

std::uint64_t AErrorInfo::bits(std::int32_t key) const
{
    const AValue* value = find(key);
    return value != nullptr ? value->bits() : 0;
}

std::string AErrorInfo::getText(std::int32_t key) const
{
    const AValue* value = find(key);
    return value != nullptr ? value->text() : std::string();
}

void AErrorInfo::replace(std::int32_t key, AValue value)
{
    if (AValue* present = find(key)) {
        *present = std::move(value);
    } else {
        append(key, std::move(value));
    }
}

void AErrorInfo::setStatus(std::uint32_t id)
{
    if (!has(kKeyOriginalStatus)) {
        append(kKeyOriginalStatus, AValue::ofUInt32(status()));
    }
    replace(kKeyStatus, AValue::ofUInt32(id));
}

void AErrorInfo::setBool(std::int32_t key, bool value)
{
    append(key, AValue::ofBool(value));
}
void AErrorInfo::setInt8(std::int32_t key, std::int8_t value)
{
    append(key, AValue::ofInt8(value));
}
void AErrorInfo::setInt16(std::int32_t key, std::int16_t value)
{
    append(key, AValue::ofInt16(value));
}
void AErrorInfo::setInt32(std::int32_t key, std::int32_t value)
{
    append(key, AValue::ofInt32(value));
}
void AErrorInfo::setInt64(std::int32_t key, std::int64_t value)
{
    append(key, AValue::ofInt64(value));
}
void AErrorInfo::setUInt8(std::int32_t key, std::uint8_t value)
{
    append(key, AValue::ofUInt8(value));
}
void AErrorInfo::setUInt16(std::int32_t key, std::uint16_t value)
{
    append(key, AValue::ofUInt16(value));
}
void AErrorInfo::setUInt32(std::int32_t key, std::uint32_t value)
{
    append(key, AValue::ofUInt32(value));
}
void AErrorInfo::setUInt64(std::int32_t key, std::uint64_t value)
{
    append(key, AValue::ofUInt64(value));
}
void AErrorInfo::setFloat(std::int32_t key, float value)
{
    append(key, AValue::ofFloat(value));
}
void AErrorInfo::setDouble(std::int32_t key, double value)
{
    append(key, AValue::ofDouble(value));
}
void AErrorInfo::setBuffer(std::int32_t key, std::unique_ptr<ABuffer> buffer)
{
    append(key, AValue::ofBuffer(std::move(buffer)));
}

void AErrorInfo::setText(std::int32_t key, std::string text)
{
    if (key == kKeyNote) {
        if (AValue* note = find(kKeyNote)) {
            *note = AValue::ofText(note->text() + "  " + text);
            return;
        }
    }
    append(key, AValue::ofText(std::move(text)));
}

void AErrorInfo::remove(std::int32_t key)
{
    for (auto it = mAttributes.begin(); it != mAttributes.end(); ++it) {
        if (it->first == key) {
            mAttributes.erase(it);
            return;
        }
    }
}

void AErrorInfo::appendText(std::string& out) const
{
    for (const auto& [key, value] : mAttributes) {
        if (key == kKeyReferenceCount) {
            continue;
        }
        out += errorKeyName(key);
        out += " = ";
        value.appendText(out);
        out += "\n";
    }
}

std::uint32_t AErrorInfo::write(AWriteStream& stream) const
{
    std::uint32_t written = stream.write(&kStartMarker, 4);
    for (const auto& [key, value] : mAttributes) {
        written += stream.write(&key, 4);
        written += value.write(stream);
    }
    written += stream.write(&kEndMarker, 4);
    return written;
}

void AErrorInfo::read(AReadStream& stream)
{
    // The live handles' count stays; a count in the stream is not theirs.
    const std::uint32_t references = getUInt32(kKeyReferenceCount);
    mAttributes.clear();
    struct KeepCount {
        AErrorInfo& info;
        std::uint32_t references;
        ~KeepCount()
        {
            while (info.has(kKeyReferenceCount)) {
                info.remove(kKeyReferenceCount);
            }
            info.append(kKeyReferenceCount, AValue::ofUInt32(references));
        }
    } keep{*this, references};
    std::uint32_t word = 0;
    readExactly(stream, &word, 4);
    for (;;) {
        readExactly(stream, &word, 4);
        if (word == kEndMarker) {
            break;
        }
        AValue value;
        value.read(stream);
        append(static_cast<std::int32_t>(word), std::move(value));
    }
}

std::uint32_t AErrorInfo::serializedSize() const
{
    std::uint32_t size = 8;
    for (const auto& attribute : mAttributes) {
        size += 4 + attribute.second.streamSize();
    }
    return size;
}

AError::AError(std::uint32_t id, const char* sourceFile, std::uint32_t line)
    : mInfo(AErrorInfo::create(id, sourceFile, line))
{
}

AError::AError(std::uint32_t id, const char* sourceFile, std::uint32_t line, std::string note)
    : mInfo(AErrorInfo::create(id, sourceFile, line))
{
    mInfo->setText(kKeyNote, std::move(note));
}

AError::AError() : mInfo(AErrorInfo::create(kErrorNone, nullptr, 0)) {}

AError::AError(const AError& other) : mInfo(other.mInfo)
{
    AErrorInfo::addRef(mInfo);
}

AError& AError::operator=(const AError& other)
{
    if (mInfo != other.mInfo) {
        AErrorInfo::release(mInfo);
        mInfo = other.mInfo;
        AErrorInfo::addRef(mInfo);
    }
    return *this;
}

AError::~AError()
{
    AErrorInfo::release(mInfo);
}
