// The clone point of a CRC-32 list: the list of the files of a disk's,
// a partition's or an image's volumes, section by section, its
// verification report and the exception list of a verification.
#pragma once

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace Tovra {

// The list's first line.
inline constexpr const char* kCrcListTitle = "[Tovra CRC32 text file]";
// The longest line the section search reads.
inline constexpr std::size_t kCrcListLineMax = 256;

class CRCImage : public ClonePoint {
public:
    // The list, the verification report and the exception list (may be empty).
    CRCImage(std::string listName, std::string verifyListName, std::string exceptionListName);
    ~CRCImage() override;

    ClonePoint* getCRCImage() override { return this; }

    // The section of partition index with its system id; the list is
    // created with its title on the first call (internal error 18030 when
    // it cannot be).
    void QrGenCRC32Head(std::size_t partitionIndex, std::uint8_t systemId);
    // Reads forward to the section of partition index and writes its
    // banner to the report; the list is left just after the section line.
    // An EFI system or Microsoft reserved partition that the next section
    // is not of (one a conversion to GPT put in front) is passed over:
    // no list is read for it, and the partitions after it take the
    // sections of their places before the conversion.
    void QrVfyCRC32Head(std::size_t partitionIndex, std::uint8_t systemId);
    // Counts a difference: the message's text with the arguments, then the
    // current file name, each on a line of the report.
    void writeMessageLine(std::uint32_t messageId, ...);
    // The next line of the list without its line end, cut to length
    // characters; false at the list's end. A failed read raises.
    bool readLine(std::string& line, std::size_t length);
    // At most 512 characters formatted and written to the list as a line.
    void printText(const char* format, ...) TOVRA_PRINTF_FORMAT(2, 3);

    // The files of a verification: the list for reading, the exception list
    // when named, the report created with its banner. Each failure raises.
    void CRC32OpenFiles();
    // Closes the three; a list made is written now unless keepList is
    // false. A list or report that could not be written completely raises.
    void closeFiles(bool keepList = true);

    // The open list for writing or reading; null while not open (for
    // reading, also while on a partition the list does not hold).
    std::ostream* listOutput() const;
    std::istream* listInput() const;
    std::ostream* report() const;
    std::istream* exceptions() const;

    const std::string& getListName() const noexcept { return listName_; }
    const std::string& getVerifyListName() const noexcept { return verifyListName_; }
    const std::string& getExceptionListName() const noexcept { return exceptionListName_; }
    std::uint16_t getDifferences() const noexcept { return differences_; }
    // Stops at the largest count rather than wrapping to none.
    void addDifferences(unsigned count);
    std::uint32_t getEntryCount() const noexcept { return entryCount_; }

private:
    struct Files;

    std::string listName_;
    std::string verifyListName_;
    std::string exceptionListName_;
    std::uint16_t differences_ = 0;
    std::unique_ptr<Files> files_;
    std::uint32_t entryCount_ = 0;
    // Partitions of the verified disk passed over so far, and whether the
    // current one is.
    std::size_t unlisted_ = 0;
    bool onUnlisted_ = false;
};

// The list point carried by a point (itself, or the one attached to an
// image); null when none.
CRCImage* crcListOf(ClonePoint& point);

// Before the copy driver of the source's current partition is chosen: with
// a list on the destination, the partition's section is written (list
// made in the copy pass) or found (list verified).
void openCrc32ListSection(ClonePoint& source, ClonePoint& destination);

} // namespace Tovra
