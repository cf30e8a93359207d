#include "Filesystem/UndoLog/FilesystemLog.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Core/Crc32.h"
#include "Core/Trace.h"

#include <array>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "FilesystemLog";

// The complement of the CRC-32.
std::uint32_t check(const void* data, std::uint64_t length)
{
    return ~Core::crc32(data, static_cast<std::size_t>(length));
}

void fault(bool condition, const char* expression, int line)
{
    if (!condition) {
        Core::assertionFailed(__FILE__, line, expression);
        throw Core::XAssert(Core::SourceLocation(__FILE__, line), expression);
    }
}


} // namespace

FilesystemLog::FilesystemLog(std::shared_ptr<FilesystemLogStore> store, std::uint64_t capacity)
    : mStore(std::move(store)), mCapacity(capacity)
{
    Core::TraceScope scope(kClassName, "constructor");
}

FilesystemLog::~FilesystemLog()
{
    Core::TraceScope scope(kClassName, "destructor");
    mStore.reset();
}

std::uint32_t FilesystemLog::formatCodeOf(std::int32_t formatType) noexcept
{
    return formatTypeCode(formatType);
}

FilesystemFormatType FilesystemLog::formatTypeOfCode(std::uint32_t code) noexcept
{
    return formatTypeOfStoredCode(code);
}

bool FilesystemLog::fits(std::uint64_t offset, std::uint64_t length) const noexcept
{
    // Written so that no sum can wrap around.
    return offset <= mCapacity && length <= mCapacity - offset;
}

std::uint64_t FilesystemLog::writeLogHeader(std::uint64_t actionCount, std::uint64_t usedLength)
{
    Core::TraceScope scope(kClassName, "writeLogHeader");
    std::array<std::uint8_t, kHeaderSize> header{};
    Core::storeLittleEndian64(&header[0], actionCount);
    Core::storeLittleEndian64(&header[8], usedLength == 0 ? kHeaderSize : usedLength);
    Core::storeLittleEndian32(&header[16], mFormatCode);
    Core::storeLittleEndian64(&header[24], static_cast<std::uint64_t>(mMarkerSector));
    Core::storeLittleEndian64(&header[32], static_cast<std::uint64_t>(mMarkerValueA));
    Core::storeLittleEndian64(&header[40], static_cast<std::uint64_t>(mMarkerValueB));
    Core::storeLittleEndian64(&header[48], static_cast<std::uint64_t>(mBytesPerSector));
    Core::storeLittleEndian32(&header[56], check(header.data(), 56));
    return mStore->write(0, header.data(), header.size()) == kHeaderSize ? kHeaderSize : 0;
}

std::uint64_t FilesystemLog::readLogHeader(std::uint64_t& actionCount, std::uint64_t& usedLength)
{
    Core::TraceScope scope(kClassName, "readLogHeader");
    if (mCapacity < kHeaderSize) {
        return 0;
    }
    std::array<std::uint8_t, kHeaderSize> header{};
    if (mStore->read(0, header.data(), header.size()) != kHeaderSize) {
        return 0;
    }
    if (check(header.data(), 56) != Core::loadLittleEndian32(&header[56])) {
        return 0;
    }
    actionCount = Core::loadLittleEndian64(&header[0]);
    usedLength = Core::loadLittleEndian64(&header[8]);
    mFormatCode = Core::loadLittleEndian32(&header[16]);
    mMarkerSector = static_cast<std::int64_t>(Core::loadLittleEndian64(&header[24]));
    mMarkerValueA = static_cast<std::int64_t>(Core::loadLittleEndian64(&header[32]));
    mMarkerValueB = static_cast<std::int64_t>(Core::loadLittleEndian64(&header[40]));
    mBytesPerSector = static_cast<std::int64_t>(Core::loadLittleEndian64(&header[48]));
    return kHeaderSize;
}

std::uint64_t FilesystemLog::writeUndoAction(std::uint64_t offset, std::uint64_t sequence, std::uint64_t key,
                                             std::uint64_t length, const void* data)
{
    Core::TraceScope scope(kClassName, "writeUndoAction");
    std::array<std::uint8_t, kActionHeadSize> head{};
    Core::storeLittleEndian64(&head[0], key);
    Core::storeLittleEndian64(&head[8], sequence);
    Core::storeLittleEndian64(&head[16], length);
    Core::storeLittleEndian32(&head[24], check(head.data(), 24));
    Core::storeLittleEndian32(&head[28], check(data, length));
    if (mStore->write(offset, head.data(), head.size()) != kActionHeadSize) {
        return 0;
    }
    if (mStore->write(offset + kActionHeadSize, data, static_cast<std::size_t>(length)) != length) {
        return 0;
    }
    return kActionHeadSize + length;
}

std::uint64_t FilesystemLog::readUndoAction(std::uint64_t offset, std::uint64_t& sequence, std::uint64_t& key,
                                            std::uint64_t& length, std::vector<std::uint8_t>& data, bool withData)
{
    Core::TraceScope scope(kClassName, "readUndoAction");
    std::array<std::uint8_t, kActionHeadSize> head{};
    if (mStore->read(offset, head.data(), head.size()) != kActionHeadSize) {
        return 0;
    }
    if (check(head.data(), 24) != Core::loadLittleEndian32(&head[24])) {
        return 0;
    }
    const std::uint64_t actionLength = Core::loadLittleEndian64(&head[16]);
    if (offset > mCapacity || !fits(offset, kActionHeadSize) || !fits(offset + kActionHeadSize, actionLength)) {
        return 0;
    }
    key = Core::loadLittleEndian64(&head[0]);
    sequence = Core::loadLittleEndian64(&head[8]);
    length = actionLength;
    if (!withData) {
        return kActionHeadSize + length;
    }
    data.assign(static_cast<std::size_t>(length), 0);
    if (mStore->read(offset + kActionHeadSize, data.data(), data.size()) != length) {
        data.clear();
        return 0;
    }
    if (check(data.data(), length) != Core::loadLittleEndian32(&head[28])) {
        return 0;
    }
    return kActionHeadSize + length;
}

void FilesystemLog::mount(FilesystemStatus& status, bool existing)
{
    Core::TraceScope scope(kClassName, "mount");
    if (existing) {
        fault(checkLog(), "checkLog()", __LINE__);
        std::uint64_t usedLength = 0;
        readLogHeader(mActionCount, usedLength);
        mPosition = kHeaderSize;
        mCursorIndex = 0;
        mMounted = true;
        status.set(FilesystemStatus::fsOk);
        return;
    }
    mActionCount = 0;
    mCursorIndex = 0;
    if (writeLogHeader(0, kHeaderSize) != kHeaderSize) {
        status.set(FilesystemStatus::fsInsufficientResource);
        return;
    }
    mPosition = kHeaderSize;
    mStore->flush();
    mMounted = true;
    status.set(FilesystemStatus::fsOk);
}

void FilesystemLog::writeEmptyHeader()
{
    fault(writeLogHeader(0, kHeaderSize) == kHeaderSize, "writeLogHeader(0, kHeaderSize) == kHeaderSize",
          __LINE__);
    mPosition = kHeaderSize;
    mStore->flush();
}

void FilesystemLog::startTransaction()
{
    Core::TraceScope scope(kClassName, "startTransaction");
    writeEmptyHeader();
}

void FilesystemLog::addUndoAction(FilesystemStatus& status, std::uint64_t key, const void* data,
                                  std::uint64_t length)
{
    Core::TraceScope scope(kClassName, "addUndoAction");
    const std::uint64_t size = writeUndoAction(mPosition, mActionCount, key, length, data);
    if (size == 0) {
        status.set(FilesystemStatus::fsInsufficientResource);
        // The header still describes the actions before this one.
        return;
    }
    mPosition += size;
    ++mActionCount;
    ++mCursorIndex;
    writeLogHeader(mActionCount, mPosition);
    mStore->flush();
    status.set(FilesystemStatus::fsOk);
}

void FilesystemLog::finishTransaction()
{
    Core::TraceScope scope(kClassName, "finishTransaction");
    mActionCount = 0;
    mCursorIndex = 0;
    writeEmptyHeader();
}

std::uint64_t FilesystemLog::getUndoAction(std::uint64_t index, std::vector<std::uint8_t>& data,
                                           std::uint64_t& length)
{
    Core::TraceScope scope(kClassName, "getUndoAction");
    data.clear();
    length = 0;
    if (index >= mActionCount) {
        return 0;
    }
    std::uint64_t sequence = 0;
    std::uint64_t key = 0;
    std::uint64_t actionLength = 0;
    if (index != mCursorIndex) {
        std::uint64_t count = 0;
        std::uint64_t usedLength = 0;
        fault(readLogHeader(count, usedLength) == kHeaderSize, "readLogHeader() == kHeaderSize", __LINE__);
        mPosition = kHeaderSize;
        mCursorIndex = 0;
        std::vector<std::uint8_t> none;
        while (mCursorIndex < index) {
            const std::uint64_t size = readUndoAction(mPosition, sequence, key, actionLength, none, false);
            fault(size != 0, "readUndoAction() != 0", __LINE__);
            mPosition += size;
            ++mCursorIndex;
        }
    }
    const std::uint64_t size = readUndoAction(mPosition, sequence, key, actionLength, data, true);
    if (size == 0) {
        // The next call seeks again from the first action.
        data.clear();
        mCursorIndex = ~std::uint64_t{0};
        return 0;
    }
    mPosition += size;
    ++mCursorIndex;
    length = actionLength;
    return key;
}

bool FilesystemLog::checkLog()
{
    Core::TraceScope scope(kClassName, "checkLog");
    std::uint64_t count = 0;
    std::uint64_t usedLength = 0;
    if (readLogHeader(count, usedLength) != kHeaderSize || usedLength > mCapacity) {
        return false;
    }
    std::uint64_t offset = kHeaderSize;
    std::vector<std::uint8_t> none;
    for (std::uint64_t index = 0; index < count; ++index) {
        std::uint64_t sequence = 0;
        std::uint64_t key = 0;
        std::uint64_t length = 0;
        const std::uint64_t size = readUndoAction(offset, sequence, key, length, none, false);
        if (size == 0 || sequence != index || !fits(offset, size)) {
            return false;
        }
        offset += size;
    }
    return true;
}

} // namespace Tovra::Filesystem
