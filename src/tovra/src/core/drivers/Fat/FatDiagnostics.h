// Checks of the directory entries a FAT copy reads, the abort report's
// sections, and the formatters of attributes, dates and long names.
#pragma once

#include "tovra/src/core/drivers/Fat/FatGeometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace Tovra {

// The attribute letters "HSRDV*", blanks where unset.
std::string FmtAttrib(std::uint8_t attributes);
// "YYYY-MM-DD".
std::string FmtDate(std::uint16_t date);

// The VFAT long name being collected, last piece first.
class LongNameAssembly {
public:
    // The longest sequence VFAT writes; a longer one is a bad name.
    static constexpr unsigned kMaxEntries = 20;

    void FmtLongName(const std::uint8_t* entry);
    bool isOpen() const noexcept { return expected_ != 0; }
    bool valid() const noexcept { return valid_; }
    bool wide() const noexcept { return wide_; }
    void clearValid() noexcept { valid_ = false; }
    // The name in reading order up to its first 0 character.
    const std::u16string& text() const noexcept { return text_; }
    // The plain name when no character is 256 or more; "?V" otherwise.
    std::string narrow() const;

private:
    std::array<std::u16string, kMaxEntries> pieces_{};
    unsigned expected_ = 0;
    unsigned sequence_ = 0;
    bool valid_ = false;
    bool wide_ = false;
    std::u16string text_;
};

class FatDiagnostics {
public:
    // Checks one entry; validCluster checks a start cluster against the
    // source volume with the size. fat32: the start cluster has its high
    // word (bytes 20-21).
    void Xtrace(unsigned depth, unsigned position, std::uint32_t cluster, const std::uint8_t* entry,
                const std::function<void(std::uint32_t, std::uint32_t)>& validCluster, bool fat32 = true);
    void formatXtraceDetails(unsigned depth, unsigned position, std::uint32_t cluster, const std::uint8_t* entry,
                             bool fat32 = true);
    void writeXtraceReport(std::ostream& out, const std::string& errorText) const;
    static void writeFatDetails(std::ostream& out, const FatPartInfo& source, const FatPartInfo& destination);

    std::uint16_t Xabort = 0;
    std::array<std::uint8_t, 32> xtraceEntry{};
    std::string xtraceText;
};

// The last FAT copy's geometry of both sides and its entry trace, kept when
// its driver ends (also when an error unwinds it), for the abort report's
// trace and "Fat details" sections.
struct FatReportState {
    FatPartInfo source{};
    FatPartInfo destination{};
    FatDiagnostics diagnostics;
};
FatReportState& lastFatReport();

} // namespace Tovra
