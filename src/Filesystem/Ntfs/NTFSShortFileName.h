// Candidates for the 8.3 alias of a long name: the first from the name,
// the next after each collision the caller meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

class NTFSShortFileName {
public:
    NTFSShortFileName();
    // The long name comes upper-cased; the first candidate is ready.
    explicit NTFSShortFileName(const std::u16string& longName);

    std::u16string getShortName() const { return shortName_; }
    void increment();

    static std::uint16_t computeChecksum1(const std::u16string& text);
    static std::uint16_t computeChecksum2(const std::u16string& text);
    // The next character of the name usable in an alias (0 at its end):
    // unprintable ones dropped, reserved ones as "_", letters upper-cased.
    static char16_t getNextChar(const std::u16string& name, std::size_t& position, bool skipDots);

private:
    void setLongName(const std::u16string& longName);
    void splitLongName(const std::u16string& longName);

    std::u16string base_;
    std::u16string extension_;
    std::u16string shortName_;
    std::uint16_t checksum1_ = 0;
    std::uint16_t checksum2_ = 0;
    std::int32_t checksumStage_ = 0;
    std::int32_t tailNumber_ = 0;
};

} // namespace Tovra::Filesystem
