#include "Disk/VirtualDisk/Vmdk/VmdkFormat.h"

#include "Core/ByteOrder.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace Tovra::Disk {

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string_view unquote(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

bool parseNumber(std::string_view text, std::uint64_t& value, int base = 10)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// The next blank-separated word, a quoted text taken whole.
std::string_view nextWord(std::string_view& line, bool& quoted)
{
    line = trim(line);
    quoted = false;
    if (line.empty())
        return {};
    if (line.front() == '"') {
        const std::size_t close = line.find('"', 1);
        if (close == std::string_view::npos) {
            line = {};
            return {};
        }
        quoted = true;
        std::string_view word = line.substr(1, close - 1);
        line.remove_prefix(close + 1);
        return word;
    }
    std::size_t end = 0;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
        ++end;
    std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}

bool parseExtentLine(std::string_view line, VmdkExtentLine& extent, std::string& reason)
{
    bool quoted = false;
    const std::string_view access = nextWord(line, quoted);
    if (access == "RW")
        extent.access = VmdkExtentLine::Access::readWrite;
    else if (access == "RDONLY")
        extent.access = VmdkExtentLine::Access::readOnly;
    else
        extent.access = VmdkExtentLine::Access::noAccess;
    if (!parseNumber(nextWord(line, quoted), extent.sectors) || extent.sectors == 0) {
        reason = "extent size";
        return false;
    }
    const std::string_view type = nextWord(line, quoted);
    if (type == "FLAT" || type == "VMFS")
        extent.type = VmdkExtentLine::Type::flat;
    else if (type == "SPARSE")
        extent.type = VmdkExtentLine::Type::sparse;
    else if (type == "ZERO")
        extent.type = VmdkExtentLine::Type::zero;
    else {
        reason = "extent type " + std::string(type);
        return false;
    }
    if (extent.type == VmdkExtentLine::Type::zero)
        return true;
    const std::string_view name = nextWord(line, quoted);
    if (!quoted || name.empty()) {
        reason = "extent file name";
        return false;
    }
    extent.fileName = std::string(name);
    extent.offset = 0;
    const std::string_view offset = nextWord(line, quoted);
    if (!offset.empty() && (extent.type != VmdkExtentLine::Type::flat || !parseNumber(offset, extent.offset))) {
        reason = "extent offset";
        return false;
    }
    if (extent.offset > UINT64_MAX / Vmdk::kSectorSize - extent.sectors) {
        reason = "extent offset";
        return false;
    }
    return true;
}

} // namespace

std::string VmdkDescriptor::ddbValue(std::string_view key) const
{
    for (const auto& [name, value] : ddb) {
        if (name == key)
            return value;
    }
    return std::string();
}

std::uint64_t VmdkDescriptor::totalSectors() const
{
    std::uint64_t total = 0;
    for (const VmdkExtentLine& extent : extents)
        total += extent.sectors;
    return total;
}

bool parseVmdkDescriptor(std::string_view text, VmdkDescriptor& descriptor, std::string& reason)
{
    descriptor = VmdkDescriptor();
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    bool sawVersion = false;
    std::uint64_t total = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        for (char c : line) {
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                reason = "control character";
                return false;
            }
        }
        if (line.starts_with("RW ") || line.starts_with("RDONLY ") || line.starts_with("NOACCESS ")) {
            VmdkExtentLine extent;
            if (!parseExtentLine(line, extent, reason))
                return false;
            if (extent.sectors > UINT64_MAX / Vmdk::kSectorSize - total) {
                reason = "extent size";
                return false;
            }
            total += extent.sectors;
            descriptor.extents.push_back(std::move(extent));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            reason = "line \"" + std::string(line.substr(0, 40)) + "\"";
            return false;
        }
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = unquote(trim(line.substr(equals + 1)));
        std::uint64_t number = 0;
        if (key == "version") {
            if (!parseNumber(value, number) || number < 1 || number > 3) {
                reason = "version";
                return false;
            }
            descriptor.version = static_cast<int>(number);
            sawVersion = true;
        } else if (key == "CID") {
            if (!parseNumber(value, number, 16) || number > 0xFFFFFFFFu) {
                reason = "CID";
                return false;
            }
            descriptor.cid = static_cast<std::uint32_t>(number);
        } else if (key == "parentCID") {
            if (!parseNumber(value, number, 16) || number > 0xFFFFFFFFu) {
                reason = "parentCID";
                return false;
            }
            descriptor.parentCid = static_cast<std::uint32_t>(number);
        } else if (key == "createType") {
            descriptor.createType = std::string(value);
        } else if (key == "parentFileNameHint") {
            descriptor.parentFileNameHint = std::string(value);
        } else if (key.starts_with("ddb.")) {
            descriptor.ddb.emplace_back(std::string(key), std::string(value));
        }
    }
    if (!sawVersion || descriptor.createType.empty()) {
        reason = "no version or createType";
        return false;
    }
    if (descriptor.extents.empty()) {
        reason = "no extent";
        return false;
    }
    return true;
}

std::string formatVmdkDescriptor(const VmdkDescriptor& d)
{
    std::string out = "# Disk DescriptorFile\n";
    char number[32];
    out += "version=" + std::to_string(d.version) + "\n";
    std::snprintf(number, sizeof number, "%08x", d.cid);
    out += std::string("CID=") + number + "\n";
    std::snprintf(number, sizeof number, "%08x", d.parentCid);
    out += std::string("parentCID=") + number + "\n";
    out += "createType=\"" + d.createType + "\"\n\n# Extent description\n";
    for (const VmdkExtentLine& e : d.extents) {
        out += e.access == VmdkExtentLine::Access::readWrite  ? "RW "
               : e.access == VmdkExtentLine::Access::readOnly ? "RDONLY "
                                                              : "NOACCESS ";
        out += std::to_string(e.sectors);
        switch (e.type) {
        case VmdkExtentLine::Type::flat:
            out += " FLAT \"" + e.fileName + "\" " + std::to_string(e.offset) + "\n";
            break;
        case VmdkExtentLine::Type::sparse:
            out += " SPARSE \"" + e.fileName + "\"\n";
            break;
        case VmdkExtentLine::Type::zero:
            out += " ZERO\n";
            break;
        }
    }
    out += "\n# The Disk Data Base\n#DDB\n\n";
    for (const auto& [key, value] : d.ddb)
        out += key + " = \"" + value + "\"\n";
    return out;
}

bool parseVmdkSparseHeader(const std::uint8_t* p, VmdkSparseHeader& h) noexcept
{
    if (Core::loadLittleEndian32(p) != Vmdk::kSparseMagic)
        return false;
    h.version = Core::loadLittleEndian32(p + 4);
    h.flags = Core::loadLittleEndian32(p + 8);
    h.capacity = Core::loadLittleEndian64(p + 12);
    h.grainSize = Core::loadLittleEndian64(p + 20);
    h.descriptorOffset = Core::loadLittleEndian64(p + 28);
    h.descriptorSize = Core::loadLittleEndian64(p + 36);
    h.tableEntries = Core::loadLittleEndian32(p + 44);
    h.redundantDirectoryOffset = Core::loadLittleEndian64(p + 48);
    h.directoryOffset = Core::loadLittleEndian64(p + 56);
    h.overhead = Core::loadLittleEndian64(p + 64);
    h.uncleanShutdown = p[72];
    h.singleEndLine = static_cast<char>(p[73]);
    h.nonEndLine = static_cast<char>(p[74]);
    h.doubleEndLine1 = static_cast<char>(p[75]);
    h.doubleEndLine2 = static_cast<char>(p[76]);
    h.compressAlgorithm = Core::loadLittleEndian16(p + 77);
    return true;
}

void formatVmdkSparseHeader(const VmdkSparseHeader& h, std::uint8_t* p) noexcept
{
    std::memset(p, 0, Vmdk::kSectorSize);
    Core::storeLittleEndian32(p, Vmdk::kSparseMagic);
    Core::storeLittleEndian32(p + 4, h.version);
    Core::storeLittleEndian32(p + 8, h.flags);
    Core::storeLittleEndian64(p + 12, h.capacity);
    Core::storeLittleEndian64(p + 20, h.grainSize);
    Core::storeLittleEndian64(p + 28, h.descriptorOffset);
    Core::storeLittleEndian64(p + 36, h.descriptorSize);
    Core::storeLittleEndian32(p + 44, h.tableEntries);
    Core::storeLittleEndian64(p + 48, h.redundantDirectoryOffset);
    Core::storeLittleEndian64(p + 56, h.directoryOffset);
    Core::storeLittleEndian64(p + 64, h.overhead);
    p[72] = h.uncleanShutdown;
    p[73] = static_cast<std::uint8_t>(h.singleEndLine);
    p[74] = static_cast<std::uint8_t>(h.nonEndLine);
    p[75] = static_cast<std::uint8_t>(h.doubleEndLine1);
    p[76] = static_cast<std::uint8_t>(h.doubleEndLine2);
    Core::storeLittleEndian16(p + 77, h.compressAlgorithm);
}

std::string checkVmdkSparseHeader(const VmdkSparseHeader& h, std::uint64_t fileSectors)
{
    if (h.version < 1 || h.version > 3)
        return "version " + std::to_string(h.version);
    if ((h.flags & Vmdk::kFlagNewlineTest) != 0 &&
        (h.singleEndLine != '\n' || h.nonEndLine != ' ' || h.doubleEndLine1 != '\r' || h.doubleEndLine2 != '\n'))
        return "line-end test characters damaged";
    if (h.grainSize == 0 || (h.grainSize & (h.grainSize - 1)) != 0 || h.grainSize > (1u << 16))
        return "grain size " + std::to_string(h.grainSize);
    if (h.tableEntries == 0 || h.tableEntries > (1u << 16))
        return "grain table size " + std::to_string(h.tableEntries);
    if (h.capacity == 0 || h.capacity > (1ull << 40))
        return "capacity " + std::to_string(h.capacity);
    if (h.descriptorSize > 0 &&
        (h.descriptorOffset == 0 || h.descriptorOffset >= fileSectors || h.descriptorSize > fileSectors - h.descriptorOffset ||
         h.descriptorSize * Vmdk::kSectorSize > Vmdk::kMaxDescriptorBytes))
        return "descriptor outside the file";
    const std::uint64_t directorySectors = h.directorySectors();
    if (h.directoryOffset == 0 || h.directoryOffset >= fileSectors || directorySectors > fileSectors - h.directoryOffset)
        return "grain directory outside the file";
    if ((h.flags & Vmdk::kFlagRedundantTable) != 0 &&
        (h.redundantDirectoryOffset == 0 || h.redundantDirectoryOffset >= fileSectors ||
         directorySectors > fileSectors - h.redundantDirectoryOffset))
        return "redundant grain directory outside the file";
    return std::string();
}

} // namespace Tovra::Disk
