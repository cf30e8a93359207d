// A view of one long-name record: thirteen UCS-2 units of a long name, its
// sequence number and the checksum of the short name it belongs to.
#pragma once

#include <cstdint>

namespace Tovra::Filesystem {

class FatLongNameRecordView {
public:
    static constexpr std::uint32_t kUnitsPerRecord = 13;
    static constexpr std::uint8_t kLastFlag = 0x40;

    explicit FatLongNameRecordView(std::uint8_t* record) : read_(record), write_(record) {}
    explicit FatLongNameRecordView(const std::uint8_t* record) : read_(record), write_(nullptr) {}

    std::uint8_t getSequenceNumber() const { return read_[0] & 0x3F; }
    bool isLast() const { return (read_[0] & kLastFlag) != 0; }
    std::uint8_t getChecksum() const { return read_[13]; }
    void getUnicodeChars(char16_t* units) const;
    // Units before the 0x0000 terminator, at most 13.
    std::uint32_t getNameLength() const;

    // All zero, then the attribute byte 0x0F.
    void initialise();
    void setSequenceNumber(std::uint8_t sequence)
    {
        write_[0] = static_cast<std::uint8_t>((write_[0] & 0xC0) | (sequence & 0x3F));
    }
    void setLast(bool on)
    {
        write_[0] = static_cast<std::uint8_t>(on ? write_[0] | kLastFlag : write_[0] & ~kLastFlag);
    }
    void setChecksum(std::uint8_t checksum) { write_[13] = checksum; }
    void setUnicodeChars(const char16_t* units);

private:
    const std::uint8_t* read_;
    std::uint8_t* write_;
};

} // namespace Tovra::Filesystem
