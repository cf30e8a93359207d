// A view of one 32-byte FAT directory record: the short record of a file,
// directory or label, read and written field by field (little-endian).
#pragma once

#include <cstdint>

namespace Tovra::Filesystem {

// Interprets the bytes in place: nothing is copied or owned, so the 32 bytes must outlive the
// view, and an inline setter changes the caller's buffer at once. The kind tests look at bytes 11
// and 12 but not at byte 0, so a deleted record still answers as the file or directory it was; ask
// isFree first.
class FatDirectoryRecordView {
public:
    static constexpr std::uint32_t kRecordSize = 32;
    static constexpr std::uint8_t kReadOnly = 0x01;
    static constexpr std::uint8_t kHidden = 0x02;
    static constexpr std::uint8_t kSystem = 0x04;
    static constexpr std::uint8_t kVolumeLabel = 0x08;
    static constexpr std::uint8_t kDirectory = 0x10;
    static constexpr std::uint8_t kArchive = 0x20;
    // The read-only, hidden, system and label bits together: 1 + 2 + 4 + 8 = 15. Testing for one
    // of those bits alone does not tell a long-name record from a short one.
    static constexpr std::uint8_t kLongName = 0x0F;
    static constexpr std::uint8_t kFree = 0xE5;
    // Stands in byte 0 for a name that really begins with 0xE5, which would otherwise read as
    // kFree.
    static constexpr std::uint8_t kKanjiFree = 0x05;
    // Byte 12: the 8.3 name's base or extension shown in lower case.
    static constexpr std::uint8_t kLowerCaseBase = 0x08;
    static constexpr std::uint8_t kLowerCaseExtension = 0x10;

    explicit FatDirectoryRecordView(std::uint8_t* record) : read_(record), write_(record) {}
    // Leaves write_ null, so a view made from const bytes is for the getters; the setters need the
    // other constructor.
    explicit FatDirectoryRecordView(const std::uint8_t* record) : read_(record), write_(nullptr) {}

    // Also true at the end mark, so a scan that must stop there has to ask isEndOfDirectory as
    // well.
    bool isFree() const { return read_[0] == 0x00 || read_[0] == kFree; }
    bool isEndOfDirectory() const { return read_[0] == 0x00; }
    // The mask ignores the top two attribute bits. A record with 0x0F here and a nonzero byte 12
    // is neither a long-name nor a short entry.
    bool isLongNameEntry() const { return (read_[11] & 0x3F) == kLongName && read_[12] == 0; }
    bool isShortEntry() const { return (read_[11] & 0x3F) != kLongName; }
    // Both kind bits are compared at once: 0x18, directory and label together, matches none of the
    // three kinds.
    bool isDirectory() const { return isShortEntry() && (read_[11] & (kDirectory | kVolumeLabel)) == kDirectory; }
    bool isFile() const { return isShortEntry() && (read_[11] & (kDirectory | kVolumeLabel)) == 0; }
    bool isVolumeLabel() const { return isShortEntry() && (read_[11] & (kDirectory | kVolumeLabel)) == kVolumeLabel; }
    bool isArchive() const { return (read_[11] & kArchive) != 0; }
    // Does not ask isShortEntry: the 0x0F of a long-name record reads as hidden, read-only and
    // system.
    bool isHidden() const { return (read_[11] & kHidden) != 0; }
    bool isReadOnly() const { return (read_[11] & kReadOnly) != 0; }
    bool isSystem() const { return (read_[11] & kSystem) != 0; }
    std::uint8_t getAttributes() const { return read_[11]; }
    std::uint8_t getCaseFlags() const { return read_[12] & (kLowerCaseBase | kLowerCaseExtension); }
    std::uint8_t getCreationTenths() const { return read_[13]; }
    std::uint16_t getCreationTime() const { return u16(14); }
    std::uint16_t getCreationDate() const { return u16(16); }
    std::uint16_t getLastAccessDate() const { return u16(18); }
    std::uint16_t getWriteTime() const { return u16(22); }
    std::uint16_t getWriteDate() const { return u16(24); }
    // The halves lie apart, high word at 20 and low word at 26: words 1 and 2 give 0x00010002.
    std::uint32_t getFirstCluster() const { return (std::uint32_t{u16(20)} << 16) + u16(26); }
    std::uint32_t getFileSize() const;
    // The 11 name bytes, a stored 0x05 in byte 0 read as 0xE5.
    void getName(std::uint8_t* name) const;
    // Over the name bytes as stored.
    std::uint8_t checksum() const { return checksumOf(read_); }
    static std::uint8_t checksumOf(const std::uint8_t* storedName);

    void clear();
    // Changes byte 0 alone; the attributes, first cluster and size stay readable, and no cluster
    // is freed.
    void markDeleted() { write_[0] = kFree; }
    void markEnd() { write_[0] = 0x00; }
    // A first byte 0xE5 is stored as 0x05.
    void setName(const std::uint8_t* name);
    void setAttributes(std::uint8_t attributes) { write_[11] = attributes; }
    void setCaseFlags(std::uint8_t flags)
    {
        // Clears both case bits, then adds flags unmasked, so pass only the two case constants.
        // The other bits of byte 12 are kept.
        write_[12] = static_cast<std::uint8_t>((write_[12] & ~(kLowerCaseBase | kLowerCaseExtension)) | flags);
    }
    void setArchive(bool on) { setBit(kArchive, on); }
    void setHidden(bool on) { setBit(kHidden, on); }
    void setReadOnly(bool on) { setBit(kReadOnly, on); }
    void setSystem(bool on) { setBit(kSystem, on); }
    // The label bit has to go, or the record would be of no kind: 0x28 becomes 0x30.
    void setDirectory() { write_[11] = static_cast<std::uint8_t>((write_[11] | kDirectory) & ~kVolumeLabel); }
    void setFile() { write_[11] = static_cast<std::uint8_t>(write_[11] & ~(kDirectory | kVolumeLabel)); }
    void setVolumeLabel() { write_[11] = static_cast<std::uint8_t>((write_[11] | kVolumeLabel) & ~kDirectory); }
    void setCreationDateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenths);
    void setLastAccessDate(std::uint16_t date) { setU16(18, date); }
    void setWriteDateTime(std::uint16_t date, std::uint16_t time);
    void setFirstCluster(std::uint32_t cluster);
    void setFileSize(std::uint32_t size);

private:
    std::uint16_t u16(std::uint32_t offset) const;
    void setU16(std::uint32_t offset, std::uint16_t value);
    void setBit(std::uint8_t bit, bool on)
    {
        write_[11] = static_cast<std::uint8_t>(on ? write_[11] | bit : write_[11] & ~bit);
    }

    const std::uint8_t* read_;
    std::uint8_t* write_;
};

} // namespace Tovra::Filesystem
