// A checked log of undo actions in a separate byte store: a 60-byte header
// under a CRC-32, then the actions, each with a 32-byte head that carries
// the CRC-32 of itself and of its data. Every change is followed by a
// header write and a flush, so the store always describes the actions of
// the open transaction.
#pragma once

#include "Filesystem/Format/FilesystemFormatType.h"
#include "Filesystem/Status/FilesystemStatus.h"
#include "Filesystem/UndoLog/FilesystemLogStore.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class FilesystemLog {
public:
    static constexpr std::uint64_t kHeaderSize = 60;
    static constexpr std::uint64_t kActionHeadSize = 32;

    FilesystemLog(std::shared_ptr<FilesystemLogStore> store, std::uint64_t capacity);
    FilesystemLog(const FilesystemLog&) = delete;
    FilesystemLog& operator=(const FilesystemLog&) = delete;
    virtual ~FilesystemLog();

    // An existing log must pass checkLog (an internal fault otherwise); a
    // new one gets an empty header, or status 38 when that cannot be written.
    void mount(FilesystemStatus& status, bool existing);
    bool isMounted() const noexcept { return mMounted; }

    void startTransaction();
    // Status 38, with nothing changed, when the store cannot take the action.
    void addUndoAction(FilesystemStatus& status, std::uint64_t key, const void* data, std::uint64_t length);
    void finishTransaction();

    std::uint64_t getUndoActionCount() const noexcept { return mActionCount; }
    // The key of the action at the index, with its data. Reading in
    // increasing order reads each action once. An action that fails its
    // checks, or an index past the count, gives key 0 and no data.
    std::uint64_t getUndoAction(std::uint64_t index, std::vector<std::uint8_t>& data, std::uint64_t& length);

    // The header and every action head are intact and in sequence.
    bool checkLog();

    // 60 when valid (and the identity members are loaded), else 0.
    std::uint64_t readLogHeader(std::uint64_t& actionCount, std::uint64_t& usedLength);
    // A used length of 0 is written as 60. 60 when written whole, else 0.
    std::uint64_t writeLogHeader(std::uint64_t actionCount, std::uint64_t usedLength);
    // 32 + length when valid, else 0; without data only the head is read.
    std::uint64_t readUndoAction(std::uint64_t offset, std::uint64_t& sequence, std::uint64_t& key,
                                 std::uint64_t& length, std::vector<std::uint8_t>& data, bool withData);
    std::uint64_t writeUndoAction(std::uint64_t offset, std::uint64_t sequence, std::uint64_t key,
                                  std::uint64_t length, const void* data);

    void setFormatCode(std::uint32_t code) noexcept { mFormatCode = code; }
    void setMarkerSector(std::int64_t sector) noexcept { mMarkerSector = sector; }
    void setMarkerValues(std::int64_t a, std::int64_t b) noexcept
    {
        mMarkerValueA = a;
        mMarkerValueB = b;
    }
    void setBytesPerSector(std::int64_t bytes) noexcept { mBytesPerSector = bytes; }
    std::uint32_t getFormatCode() const noexcept { return mFormatCode; }
    std::int64_t getMarkerSector() const noexcept { return mMarkerSector; }
    std::int64_t getMarkerValueA() const noexcept { return mMarkerValueA; }
    std::int64_t getMarkerValueB() const noexcept { return mMarkerValueB; }
    std::int64_t getBytesPerSector() const noexcept { return mBytesPerSector; }

    // The persistent numbering of format types in the header.
    static std::uint32_t formatCodeOf(std::int32_t formatType) noexcept;
    static FilesystemFormatType formatTypeOfCode(std::uint32_t code) noexcept;

private:
    // An empty header at the start of a transaction; failure is a fault.
    void writeEmptyHeader();
    // Whether [offset, offset + length) lies within the capacity.
    bool fits(std::uint64_t offset, std::uint64_t length) const noexcept;

    std::shared_ptr<FilesystemLogStore> mStore;
    std::uint64_t mActionCount = 0;
    std::uint64_t mCursorIndex = 0;
    std::uint64_t mPosition = 0;
    std::uint64_t mCapacity;
    bool mMounted = false;
    std::uint32_t mFormatCode = 0;
    std::int64_t mMarkerSector = -1;
    std::int64_t mMarkerValueA = 0;
    std::int64_t mMarkerValueB = 0;
    std::int64_t mBytesPerSector = 0;
};

} // namespace Tovra::Filesystem
