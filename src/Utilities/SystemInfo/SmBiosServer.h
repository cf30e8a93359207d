// The SMBIOS service: the structures of the machine's SMBIOS table, found
// by type and instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Hal {

class SmBiosServer {
public:
    // Over the structure area of a table. Structures are taken in order up
    // to the end-of-table structure (type 127) or the first damaged one: a
    // formatted area shorter than 4 bytes or running past the end, or a
    // string area without its closing empty string.
    explicit SmBiosServer(std::vector<std::uint8_t> structures);

    // The size of the largest structure, its string area included.
    std::uint32_t getMaxSmBiosStructureSize() const noexcept { return maxSize_; }
    // Copies the instance-th (from 0) structure of type, formatted and
    // string area, into buffer, at most length bytes; false when there is
    // no such structure.
    bool getSmBiosStructure(std::uint8_t type, void* buffer, std::uint32_t length, std::uint32_t instance) const;
    std::size_t getStructureCount() const noexcept { return entries_.size(); }

private:
    struct Entry {
        std::uint8_t type;
        std::size_t offset;
        std::size_t size;
    };

    std::vector<std::uint8_t> table_;
    std::vector<Entry> entries_;
    std::uint32_t maxSize_ = 0;
};

struct SmBiosServerTable {
    // From the platform's raw SMBIOS table; none when the machine has none
    // or it holds no usable structure.
    static std::shared_ptr<SmBiosServer> make();
    // From a raw table: the 8-byte header (calling method, version, length)
    // and the structures; a length beyond the bytes given is cut to them.
    static std::shared_ptr<SmBiosServer> fromRawTable(const std::uint8_t* raw, std::size_t size);
};

// The process-wide service, made on the first call and kept; none when the
// machine gives no SMBIOS data.
std::shared_ptr<SmBiosServer> getSmBiosServer();
// Drops the kept service, so the next call makes it again (tests).
void resetSmBiosServer();

// The number-th (from 1) NUL-terminated string of a string area; number 0,
// or a number beyond the last string, gives an empty string. The second
// form never looks at end or beyond; a string that runs into end is empty.
const char* findStringInBuffer(const char* stringArea, unsigned number);
const char* findStringInBuffer(const char* stringArea, const char* end, unsigned number);

} // namespace Tovra::Hal
