#include "tovra/src/core/drivers/Fat/FatDiagnostics.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include <cstdio>
#include <cstring>
#include <ostream>

namespace Tovra {

namespace {

std::uint32_t startCluster(const std::uint8_t* e, bool fat32)
{
    const std::uint32_t high = fat32 ? Core::loadLittleEndian16(e + 20) : 0;
    return Core::loadLittleEndian16(e + 26) | (high << 16);
}

std::uint32_t fileSize(const std::uint8_t* e)
{
    return Core::loadLittleEndian32(e + 28);
}

// Where a long-name entry keeps its 13 characters, in reading order.
constexpr int kLongNameOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

} // namespace

std::string FmtAttrib(std::uint8_t a)
{
    std::string out(6, ' ');
    if (a == 0)
        return out;
    if (a & 0x02)
        out[0] = 'H';
    if (a & 0x04)
        out[1] = 'S';
    if (a & 0x01)
        out[2] = 'R';
    if (a & 0x10)
        out[3] = 'D';
    if (a & 0x08)
        out[4] = 'V';
    if (a & 0xC0)
        out[5] = '*';
    return out;
}

std::string FmtDate(std::uint16_t d)
{
    const unsigned value = ((1980u + d / 512u) * 1000u + ((d >> 5) & 0x0F)) * 1000u + (d & 0x1F);
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    std::string out(text);
    if (out.size() >= 8) {
        out[4] = '-';
        out[7] = '-';
    }
    return out;
}

void LongNameAssembly::FmtLongName(const std::uint8_t* entry)
{
    Core::TraceScope scope("FmtLongName");
    const unsigned first = entry[0];
    if (!isOpen()) {
        const unsigned count = first & 0x3F;
        if ((first & 0x40) == 0 || count == 0 || count > kMaxEntries) {
            ShowErrorMessage(static_cast<int>(MSG_BAD_LONG_FILENAME));
            return;
        }
        expected_ = count;
        sequence_ = count;
        for (auto& piece : pieces_)
            piece.clear();
    } else {
        if (first != sequence_ - 1) {
            ShowErrorMessage(static_cast<int>(MSG_SEQUENCE_ERR_LONG_FILENAME));
            return;
        }
        sequence_ = first;
    }
    std::u16string& piece = pieces_[sequence_ - 1];
    piece.clear();
    for (int at : kLongNameOffsets)
        piece.push_back(static_cast<char16_t>(entry[at] | (entry[at + 1] << 8)));
    if (sequence_ != 1)
        return;

    expected_ = 0;
    sequence_ = 0;
    valid_ = true;
    wide_ = false;
    text_.clear();
    for (const auto& part : pieces_)
        text_ += part;
    const std::size_t end = text_.find(u'\0');
    if (end != std::u16string::npos)
        text_.resize(end);
    for (char16_t c : text_)
        if (c >= 256)
            wide_ = true;
}

std::string LongNameAssembly::narrow() const
{
    if (wide_)
        return "?V";
    return std::string(text_.begin(), text_.end());
}

void FatDiagnostics::Xtrace(unsigned depth, unsigned position, std::uint32_t cluster, const std::uint8_t* entry,
                            const std::function<void(std::uint32_t, std::uint32_t)>& validCluster, bool fat32)
{
    std::memcpy(xtraceEntry.data(), entry, xtraceEntry.size());
    if (entry[0] == 0xE5 || entry[0] == 0)
        return;
    const std::uint8_t attributes = entry[11];
    if (attributes == 0x0F) {
        if ((entry[26] | entry[27]) != 0)
            Xabort = 2;
    } else if ((attributes & 0x0F) == 0x0F) {
        Xabort = 3;
    } else if (validCluster) {
        validCluster(startCluster(entry, fat32), fileSize(entry));
    }
    if (Xabort == 0)
        return;
    formatXtraceDetails(depth, position, cluster, entry, fat32);
    switch (Xabort) {
    case 2:
        raiseInternalError(19070, "Xtrace: A_HSRV and start_cluster");
    case 3:
        raiseInternalError(19080, "Xtrace: A_HSRV and other attributes");
    default:
        raiseInternalError(19100, "Unknown Xabort value: %u", static_cast<unsigned>(Xabort));
    }
}

void FatDiagnostics::formatXtraceDetails(unsigned depth, unsigned position, std::uint32_t cluster,
                                         const std::uint8_t* entry, bool fat32)
{
    std::string text = std::to_string(depth) + " " + std::to_string(position) + " " + std::to_string(cluster) + " " +
                       FmtAttrib(entry[11]) + " " +
                       std::string(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), 11));
    if (entry[0] != 0)
        text += " " + std::to_string(startCluster(entry, fat32)) + " " + std::to_string(fileSize(entry));
    xtraceText = text.substr(0, 81);
}

void FatDiagnostics::writeXtraceReport(std::ostream& out, const std::string& errorText) const
{
    if (errorText.rfind("Xtrace:", 0) != 0)
        return;
    out << "Xtrace: " << xtraceText << "\n";
    for (int offset : {0, 16}) {
        char line[128];
        int n = std::snprintf(line, sizeof line, "%03d: ", offset);
        for (int i = 0; i < 16; ++i)
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X ",
                               xtraceEntry[static_cast<std::size_t>(offset + i)]);
        out << line << '\t';
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t c = xtraceEntry[static_cast<std::size_t>(offset + i)];
            out << (c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
        }
        out << "\n";
    }
}

FatReportState& lastFatReport()
{
    static FatReportState state;
    return state;
}

void FatDiagnostics::writeFatDetails(std::ostream& out, const FatPartInfo& source, const FatPartInfo& destination)
{
    out << "Fat details:\n";
    const FatPartInfo* sides[2] = {&source, &destination};
    const char* names[2] = {"  SRC:\n", "  DST:\n"};
    for (int i = 0; i < 2; ++i) {
        const FatPartInfo& s = *sides[i];
        if (s.FatType == 0)
            continue;
        out << names[i] << "  FatType.........." << s.FatType << "\n"
            << "  firstSector......" << s.firstSector << "\n"
            << "  ClusterSize......" << s.ClusterSize << "\n"
            << "  clusters........." << s.clusters << "\n"
            << "  root_next_avail.." << s.root_next_avail << "\n"
            << "  data_next_avail.." << s.data_next_avail << "\n"
            << "  dir_sector......." << s.dir_sector << "\n"
            << "  root_sector......" << s.root_sector << "\n"
            << "  data_sector......" << s.data_sector << "\n"
            << "  FAT_sector......." << s.FAT_sector << "\n";
    }
}

} // namespace Tovra
