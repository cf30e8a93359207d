#include "tovra/src/core/targets/ClonePoint/CRCImage.h"

#include "Core/Reports/FileStream.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CRCImageMessageIds.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/base/TransferOptions.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>

namespace Tovra {

namespace {

constexpr const char* kTraceClass = "CRCImage";
constexpr std::size_t kPrintTextMax = 512;
const std::string kBannerLine(79, '*');

bool beginsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The decimal after the first occurrence of key; -1 without one.
long numberAfter(const std::string& line, const char* key)
{
    const std::size_t at = line.find(key);
    if (at == std::string::npos)
        return -1;
    const char* digits = line.c_str() + at + std::char_traits<char>::length(key);
    if (*digits < '0' || *digits > '9')
        return -1;
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits, &end, 10);
    return value > static_cast<unsigned long>(std::numeric_limits<int>::max()) ? -1 : static_cast<long>(value);
}

bool blank(const std::string& line)
{
    return line.find_first_not_of(" \t\r\v\f") == std::string::npos;
}

// The partitions a conversion to GPT adds in front of the source's.
bool addedByConversion(std::uint8_t systemId)
{
    return systemId == 0xEF || systemId == 0x71;
}

// The system id of the next section from the list's place, -1 at its end;
// the place is kept.
long nextSectionType(std::istream& list)
{
    list.clear();
    const std::streampos place = list.tellg();
    long type = -1;
    for (std::string line; std::getline(list, line);)
        if (beginsWith(line, "[Partition:")) {
            type = numberAfter(line, ", Sysid: ");
            break;
        }
    list.clear();
    list.seekg(place);
    return type;
}

} // namespace

// A list being made is kept until the operation ends, so a failed one
// leaves the old list alone.
struct CRCImage::Files {
    Core::fileStream list;
    bool listWriting = false;
    std::ostringstream made;
    Core::fileStream report;
    Core::fileStream exceptions;
};

CRCImage::CRCImage(std::string listName, std::string verifyListName, std::string exceptionListName)
    : listName_(std::move(listName)), verifyListName_(std::move(verifyListName)),
      exceptionListName_(std::move(exceptionListName)), files_(std::make_unique<Files>())
{
    setName(listName_);
}

CRCImage::~CRCImage() = default;

std::ostream* CRCImage::listOutput() const
{
    return files_->listWriting ? &files_->made : nullptr;
}

std::istream* CRCImage::listInput() const
{
    return files_->list.is_open() && !onUnlisted_ ? &files_->list : nullptr;
}

std::ostream* CRCImage::report() const
{
    return files_->report.is_open() ? &files_->report : nullptr;
}

std::istream* CRCImage::exceptions() const
{
    return files_->exceptions.is_open() ? &files_->exceptions : nullptr;
}

void CRCImage::addDifferences(unsigned count)
{
    const unsigned sum = differences_ + count;
    differences_ = static_cast<std::uint16_t>(std::min<unsigned>(sum, std::numeric_limits<std::uint16_t>::max()));
}

void CRCImage::QrGenCRC32Head(std::size_t partitionIndex, std::uint8_t systemId)
{
    Core::TraceScope scope(kTraceClass, "QrGenCRC32Head");
    if (!files_->listWriting) {
        // The file must be there to be written at the end; an old list
        // stays as it is until then.
        Core::fileStream probe;
        if (files_->list.is_open() || (!probe.open(listName_, std::ios_base::in | std::ios_base::binary) &&
                                       !probe.open(listName_, std::ios_base::out | std::ios_base::trunc |
                                                                  std::ios_base::binary)))
            raiseInternalError(kCrcListBadOpen, "QrGenCRC32Head: Bad file open");
        probe.close();
        files_->listWriting = true;
        files_->made.str({});
        files_->made << kCrcListTitle << '\n';
    }
    files_->made << "[Partition: " << (partitionIndex + 1) << ", Sysid: " << static_cast<unsigned>(systemId)
                 << "]\n";
}

bool CRCImage::readLine(std::string& line, std::size_t length)
{
    std::istream* in = files_->list.is_open() ? &files_->list : nullptr;
    if (in == nullptr)
        raiseSystemError(static_cast<int>(ERROR_READING_FROM_CRC32_FILE));
    if (!std::getline(*in, line)) {
        if (in->bad())
            raiseSystemError(static_cast<int>(ERROR_READING_FROM_CRC32_FILE));
        return false;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > length)
        line.resize(length);
    return true;
}

void CRCImage::QrVfyCRC32Head(std::size_t partitionIndex, std::uint8_t systemId)
{
    Core::TraceScope scope(kTraceClass, "QrVfyCRC32Head");
    // A partition verify finds the section the list's name chose.
    const bool partitionVerify = getTransferOption() == OPTION_CRC32_PART_VERIFY;
    onUnlisted_ = false;
    const long next =
        !partitionVerify && addedByConversion(systemId) && files_->list.is_open() ? nextSectionType(files_->list) : -1;
    if (next != -1 && next != systemId) {
        ++unlisted_;
        onUnlisted_ = true;
        return;
    }
    long wanted = static_cast<long>(partitionIndex - std::min(unlisted_, partitionIndex)) + 1;
    if (partitionVerify)
        wanted = std::max<std::int32_t>(cloneArguments().destinationPartition, 1);
    long number = 0;
    long type = 0;
    for (std::string line;;) {
        if (!readLine(line, kCrcListLineMax))
            raiseSystemError(static_cast<int>(ERROR_CANNOT_FIND_PARTITION_HEADER));
        if (beginsWith(line, "[Partition:")) {
            number = numberAfter(line, "[Partition: ");
            type = numberAfter(line, ", Sysid: ");
            if (number >= wanted)
                break;
            continue;
        }
        if (line == kCrcListTitle || partitionVerify || blank(line))
            continue;
        // Entries the volume did not account for.
        raiseSystemError(static_cast<int>(ERROR_CRC32_VOLUME_CONTENTS_DIFFER),
                         partitionIndex == 0 ? 1 : static_cast<int>(partitionIndex));
    }
    if (wanted < number)
        raiseInternalError(kCrcListNoPartitionHeader, "Cannot find partition header");
    if (std::ostream* out = report())
        *out << kBannerLine << '\n'
             << "[Verifying partition " << number << ", type: " << type << "]\n"
             << kBannerLine << '\n';
}

void CRCImage::writeMessageLine(std::uint32_t messageId, ...)
{
    ++entryCount_;
    addDifferences(1);
    char text[kFormatBufferSize];
    std::va_list args;
    va_start(args, messageId);
    std::vsnprintf(text, sizeof text, getMessageText(messageId).c_str(), args);
    va_end(args);
    if (std::ostream* out = report())
        *out << text << '\n' << ExtLib::ucs2ToUtf8(getCurrentFile()) << '\n';
}

void CRCImage::printText(const char* format, ...)
{
    char text[kPrintTextMax + 1];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (std::ostream* out = listOutput())
        *out << text << '\n';
}

void CRCImage::CRC32OpenFiles()
{
    Core::TraceScope scope(kTraceClass, "CRC32OpenFiles");
    if (!files_->list.is_open()) {
        if (!files_->list.open(listName_, std::ios_base::in | std::ios_base::binary))
            raiseSystemError(static_cast<int>(ERROR_CANNOT_OPEN_CRC_FILE));
        files_->listWriting = false;
        unlisted_ = 0;
        onUnlisted_ = false;
    }
    if (!exceptionListName_.empty() && !files_->exceptions.is_open() &&
        !files_->exceptions.open(exceptionListName_, std::ios_base::in | std::ios_base::binary))
        raiseSystemError(static_cast<int>(ERROR_DCFAT_WHEN_OPENING), exceptionListName_.c_str());
    if (!files_->report.is_open()) {
        if (!files_->report.open(verifyListName_, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary))
            raiseSystemError(static_cast<int>(ERROR_CRC32_BAD_VLIST_OPEN));
        files_->report << "Tovra CRC32 Verification list file\n"
                       << "**********************************\n\n";
    }
}

void CRCImage::closeFiles(bool keepList)
{
    Core::TraceScope scope(kTraceClass, "closeFiles");
    const auto finish = [](Core::fileStream& stream, bool written, const std::string& name) {
        if (!stream.is_open())
            return;
        bool failed = false;
        if (written) {
            stream.flush();
            failed = !stream;
        }
        stream.close();
        stream.clear();
        if (failed)
            raiseSystemError(static_cast<int>(ERROR_WRITING_TO_CRC32_FILE), name.c_str());
    };
    finish(files_->exceptions, false, exceptionListName_);
    finish(files_->report, true, verifyListName_);
    finish(files_->list, false, listName_);
    if (!files_->listWriting)
        return;
    files_->listWriting = false;
    const std::string made = files_->made.str();
    files_->made.str({});
    if (!keepList)
        return;
    if (!files_->list.open(listName_, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary))
        raiseSystemError(static_cast<int>(ERROR_WRITING_TO_CRC32_FILE), listName_.c_str());
    files_->list.write(made.data(), static_cast<std::streamsize>(made.size()));
    finish(files_->list, true, listName_);
}

CRCImage* crcListOf(ClonePoint& point)
{
    return dynamic_cast<CRCImage*>(point.getCRCImage());
}

void openCrc32ListSection(ClonePoint& source, ClonePoint& destination)
{
    CRCImage* list = crcListOf(destination);
    if (list == nullptr || source.isCheckPass())
        return;
    const std::size_t index = source.getCurrentVolume();
    const std::uint8_t systemId = source.getPartition(index).systemId;
    // An image's own list is made in its check, which keeps indexing off.
    const bool copyPass = source.getIndexing() != 0 || isImageCheckOption(source.getTransferOption());
    if (source.get(Utilities::Keys::kFlagGenCRC32File) && copyPass)
        list->QrGenCRC32Head(index, systemId);
    else if (source.get(Utilities::Keys::kFlagVfyCRC32File))
        list->QrVfyCRC32Head(index, systemId);
}

} // namespace Tovra
