#include "Filesystem/IdentifierConversion/IdentifierConversion.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Filesystem/Fingerprint/TaggedRecordBuffer.h"
#include "Filesystem/VolumeAttributes/IdentifierDiskTable.h"
#include "Platform/HostFiles.h"
#include "Utilities/Uri/UriAst.h"
#include "Utilities/Uri/UriLexer.h"
#include "Utilities/Uri/UriParser.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr std::size_t kUuidLength = 36;
constexpr std::uint64_t kSkippedSector = 6;
constexpr std::uint64_t kLastSearchedSector = 62;
constexpr std::size_t kMatchDiskPrefix = 10;

enum AstKind : std::int32_t {
    kStringLiteral = 0,
    kNumber = 1,
    kList = 6,
    kName = 8,
    kConcreteUri = 14,
    kAbstractUri = 15,
    kPair = 16,
    kExpression = 18,
    kPath = 19,
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two hex digits per byte, from text; false on a non-digit.
bool hexBytes(const char* text, std::size_t count, std::uint8_t* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

std::u16string upper(std::u16string text)
{
    for (char16_t& c : text) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return text;
}

std::u16string decimal(long long value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

std::size_t skipUtf8Characters(const std::string& text, std::size_t characters)
{
    std::size_t at = 0;
    const auto continuation = [&](std::size_t i) {
        return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    for (std::size_t n = 0; n < characters && at < text.size(); ++n) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead >= 0xC0 && lead <= 0xDF)
            at += 2;
        else if (lead >= 0xE0 && lead <= 0xEF && continuation(at + 1) && continuation(at + 2))
            at += 3;
        else
            at += 1;
    }
    return std::min(at, text.size());
}

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

void trace(const char* format, ...)
{
    const auto& sink = identifierTraceSink();
    if (!sink)
        return;
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    sink(line);
}

std::string utf8(const std::u16string& text)
{
    return Platform::utf8FromWide(text);
}

std::string dumpOf(const VolumeAttributes& attributes)
{
    std::ostringstream out;
    dumpVolumeAttributes(out, attributes);
    return out.str();
}

} // namespace

std::function<void(const std::string&)>& identifierTraceSink()
{
    static std::function<void(const std::string&)> sink;
    return sink;
}

std::string lfoVolumeIdErrorName(std::int32_t code)
{
    switch (code) {
    case 0: return "No error";
    case 1: return "Could not find drive that contained that fingerprint";
    case 2: return "Invalid fingerprint format";
    case 3: return "Invalid partition offset format";
    case 4: return "Fingerprint id not specified";
    case 5: return "The specified partition offset was invalid";
    case 6: return "Unable to read drive";
    case 7: return "The specified drive matching path was malformed";
    case 8: return "Could not find a volume that matched the specified attributes";
    case 9: return "Found multiple volumes that matched the specified attributes";
    default: return "Unknown error";
    }
}

void LfoIdentifierStatus::print(std::ostream& out) const
{
    out << lfoVolumeIdErrorName(mCode);
    if (mDetail != nullptr)
        out << ": " << *mDetail;
    out << '\n';
}

bool getUuid(const std::string& text, Uuid& uuid)
{
    if (text.size() < kUuidLength)
        return false;
    uuid.fill(0);
    const char* t = text.data();
    std::uint8_t big[16] = {};
    // Fields as written; the first three go little-endian.
    hexBytes(t, 4, big);
    hexBytes(t + 9, 2, big + 4);
    hexBytes(t + 14, 2, big + 6);
    hexBytes(t + 19, 2, big + 8);
    hexBytes(t + 24, 6, big + 10);
    const std::uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < 16; ++i)
        uuid[i] = big[order[i]];
    return true;
}

namespace {

// The UUID found in sector found goes to the disk's preferred sector too,
// which keeps its other records. Only a sector that is free or already
// holds records takes it: boot code lives in the first track as well. A
// sector that cannot be read or written is left.
void copyToPreferredSector(const IdentifierDisk& entry, std::uint64_t found, const Uuid& uuid, std::size_t size)
{
    const auto& source = fingerprintCopySectorSource();
    const int preferred = source ? source(entry.number) : 0;
    if (preferred <= 0 || static_cast<std::uint64_t>(preferred) == found)
        return;
    std::vector<std::uint8_t> sector(size);
    try {
        if (!entry.disk->read(static_cast<std::uint64_t>(preferred), 1, sector.data()))
            return;
        TaggedRecordBuffer records(sector.data(), sector.size());
        const bool free = std::all_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b == 0; });
        if (!records.isValid() && !free)
            return;
        records.setRecord(TaggedRecordBuffer::kTagDiskUuid, uuid.data(), static_cast<std::uint32_t>(uuid.size()));
        std::size_t length = 0;
        records.serialize(sector.data(), length);
        entry.disk->write(static_cast<std::uint64_t>(preferred), 1, sector.data());
    } catch (...) {
        // The identifier is resolved all the same.
    }
}

} // namespace

int findDiskByFingerprint(const Uuid& uuid, LfoIdentifierStatus& status)
{
    Core::TraceScope scope("findDiskByFingerprint");
    status.set(lfoVolumeIdOk);
    for (const IdentifierDisk& entry : identifierDiskTable()) {
        if (entry.disk == nullptr)
            continue;
        const auto size = static_cast<std::size_t>(std::max<std::uint64_t>(entry.disk->getBytesPerBlock(), 512));
        std::vector<std::uint8_t> sector(size);
        for (std::uint64_t number = 1; number <= kLastSearchedSector; ++number) {
            if (number == kSkippedSector)
                continue;
            try {
                if (!entry.disk->read(number, 1, sector.data()))
                    continue;
            } catch (...) {
                continue;
            }
            const TaggedRecordBuffer records(sector.data(), sector.size());
            std::shared_ptr<std::uint8_t[]> data;
            std::uint32_t length = 0;
            if (!records.findRecord(TaggedRecordBuffer::kTagDiskUuid, data, length) || length != uuid.size())
                continue;
            if (std::memcmp(data.get(), uuid.data(), uuid.size()) == 0) {
                copyToPreferredSector(entry, number, uuid, sector.size());
                return entry.number;
            }
        }
    }
    status.set(lfoVolumeIdFingerprintNotFound);
    return 0;
}

int findPartitionForOffset(int disk, std::int64_t start)
{
    const std::vector<IdentifierDisk>& table = identifierDiskTable();
    const auto entry = std::find_if(table.begin(), table.end(), [disk](const IdentifierDisk& d) {
        return d.number == disk && d.disk != nullptr;
    });
    if (entry == table.end())
        return -1;
    if (start == -1)
        return static_cast<int>(entry->volumes.size());
    for (std::size_t i = 0; i < entry->volumes.size(); ++i) {
        const auto device = entry->volumes[i] != nullptr ? entry->volumes[i]->getBlockDevice() : nullptr;
        if (device != nullptr && static_cast<std::int64_t>(device->getAbsoluteLba(0)) == start)
            return static_cast<int>(i);
    }
    return -1;
}

bool convertPartitionOffsetsToIndices(int disk, std::int32_t* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const int partition = findPartitionForOffset(disk, values[i]);
        if (partition == -1)
            return false;
        values[i] = partition + 1;
    }
    return true;
}

std::optional<std::string> convertFingerprintVolumeItem(const std::string& text, std::string& out,
                                                        LfoIdentifierStatus& status)
{
    Uuid uuid{};
    if (!getUuid(text, uuid)) {
        status.set(lfoVolumeIdNoFingerprint);
        return std::nullopt;
    }
    const int disk = findDiskByFingerprint(uuid, status);
    if (status.getCode() != 0)
        return std::nullopt;
    out = std::to_string(disk + 1);
    std::size_t at = kUuidLength;
    while (at < text.size() && text[at] == ':') {
        const char* begin = text.c_str() + at + 1;
        char* end = nullptr;
        errno = 0;
        long long value = std::strtoll(begin, &end, 10);
        if (end == begin) {
            status.set(lfoVolumeIdInvalidOffsetFormat);
            return std::nullopt;
        }
        value = std::clamp<long long>(value, INT32_MIN, INT32_MAX);
        const int partition = findPartitionForOffset(disk, static_cast<std::int32_t>(value));
        if (partition == -1) {
            status.set(lfoVolumeIdInvalidOffset);
            return std::nullopt;
        }
        out += ":" + std::to_string(partition + 1);
        at = static_cast<std::size_t>(end - text.c_str());
    }
    const std::string rest = text.substr(at);
    out += rest;
    return rest;
}

void convertFingerprintIdentifier(const std::string& text, std::string& out, LfoIdentifierStatus& status)
{
    LfoIdentifierStatus item;
    convertFingerprintVolumeItem(text.size() > 3 ? text.substr(3) : std::string(), out, item);
    status.set(item.getCode());
}

std::int64_t numberfy(const std::u16string& text, LfoIdentifierStatus& status)
{
    std::int64_t base = 10;
    std::uint64_t value = 0;
    bool negative = false;
    for (char16_t c : text) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        int digit = -1;
        if (c == u'x') {
            base = 16;
            continue;
        }
        if (c == u'-') {
            negative = true;
            continue;
        }
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        if (digit < 0) {
            // Stray characters would give meaningless numbers.
            status.set(lfoVolumeIdMalformedMatch);
            return 0;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    // Negated in unsigned arithmetic: the smallest value has no positive twin.
    return static_cast<std::int64_t>(negative ? 0 - value : value);
}

void fillAttribute(const std::u16string& name, const std::u16string& value, VolumeAttributes& wanted,
                   LfoIdentifierStatus& status)
{
    trace("Filling attribute '%s' with value '%s'\n", utf8(name).c_str(), utf8(value).c_str());
    const std::u16string key = upper(name);
    const auto number = [&]() { return numberfy(value, status); };
    if (key == u"DISKBIOSID")
        wanted.setBiosId(static_cast<std::int32_t>(number()));
    else if (key == u"DISKSIGNATURE9X")
        wanted.setSignature9x(static_cast<std::int32_t>(number()));
    else if (key == u"DISKSIGNATURENT")
        wanted.setSignatureNt(static_cast<std::int32_t>(number()));
    else if (key == u"PARTITIONOFFSET")
        wanted.setPartitionOffset(static_cast<std::uint64_t>(number()));
    else if (key == u"DISKMODELNUMBER")
        wanted.setModelNumber(value);
    else if (key == u"DISKSERIALNUMBER")
        wanted.setSerialNumber(value);
}

int attribsToDiskPartition(const VolumeAttributes& wanted, int& disk, int& partition)
{
    Core::TraceScope scope("attribsToDiskPartition");
    trace("%s", dumpOf(wanted).c_str());
    std::vector<VolumeAttributes> candidates;
    std::vector<std::pair<int, int>> places;
    for (const IdentifierDisk& entry : identifierDiskTable()) {
        if (entry.disk == nullptr)
            continue;
        for (std::size_t j = 0; j < entry.volumes.size(); ++j) {
            VolumeAttributes attributes;
            fillVolumeAttributes(entry.volumes[j], attributes);
            trace("Volume on system================%s", dumpOf(attributes).c_str());
            candidates.push_back(attributes);
            places.emplace_back(entry.number + 1, static_cast<int>(j) + 1);
        }
    }
    std::size_t index = 0;
    const int result = matchVolumeAttributes(wanted, std::move(candidates), index);
    if (result == 0) {
        disk = places[index].first;
        partition = places[index].second;
    }
    return result;
}

std::u16string evaluateAst(const std::shared_ptr<Utilities::UriAst>& ast, VolumeAttributes& wanted,
                           LfoIdentifierStatus& status)
{
    if (ast == nullptr)
        return {};
    const auto kindOf = [](const std::shared_ptr<Utilities::UriAst>& node) {
        return node != nullptr ? node->getType() : -1;
    };
    switch (ast->getType()) {
    case kStringLiteral:
    case kNumber:
        return ast->getText();
    case kPath:
        trace("Got path token:%s\n", utf8(ast->getText()).c_str());
        return ast->getText();
    case kList:
        evaluateAst(ast->getLeft(), wanted, status);
        evaluateAst(ast->getRight(), wanted, status);
        return {};
    case kExpression:
        evaluateAst(ast->getLeft(), wanted, status);
        return {};
    case kPair: {
        const std::u16string value = evaluateAst(ast->getRight(), wanted, status);
        if (status.getCode() != 0)
            return {};
        if (kindOf(ast->getLeft()) != kName) {
            status.set(lfoVolumeIdMalformedMatch);
            return {};
        }
        fillAttribute(ast->getLeft()->getText(), value, wanted, status);
        return {};
    }
    case kConcreteUri:
        if (kindOf(ast->getLeft()) != kPath || kindOf(ast->getRight()) != kPath) {
            status.set(lfoVolumeIdMalformedMatch);
            return {};
        }
        return ast->getLeft()->getText() + ast->getRight()->getText();
    case kAbstractUri: {
        if (kindOf(ast->getLeft()) != kExpression || kindOf(ast->getRight()) != kPath) {
            status.set(lfoVolumeIdMalformedMatch);
            return {};
        }
        evaluateAst(ast->getLeft(), wanted, status);
        if (status.getCode() != 0)
            return {};
        int disk = 0;
        int partition = 0;
        const int result = attribsToDiskPartition(wanted, disk, partition);
        if (result != 0) {
            status.set(result == 1 ? lfoVolumeIdNoMatch : lfoVolumeIdMultipleMatches);
            return {};
        }
        const std::u16string path = ast->getRight()->getText();
        trace("Appending path:%s\n", utf8(path).c_str());
        const std::u16string text = decimal(disk) + u":" + decimal(partition) + u":" + path;
        trace("Result is:%s\n", utf8(text).c_str());
        return text;
    }
    default:
        trace("evaluateAst, tried to evaluate unknown ast->getType() : %d", static_cast<int>(ast->getType()));
        return {};
    }
}

std::size_t convertMatchDiskIdentifier(const std::string& text, std::string& out, LfoIdentifierStatus& status)
{
    Core::TraceScope scope("convertMatchDiskIdentifier");
    status.set(lfoVolumeIdOk);
    const std::string rest = text.size() > kMatchDiskPrefix ? text.substr(kMatchDiskPrefix) : std::string();
    trace("Converting URI:%s\n", rest.c_str());
    const std::u16string wide = Platform::wideFromUtf8(rest);
    Utilities::UriLexer lexer(wide);
    Utilities::UriParser parser(lexer);
    const std::shared_ptr<Utilities::UriAst> tree = parser.parseUri();
    const std::size_t consumed = kMatchDiskPrefix + static_cast<std::size_t>(lexer.getReadPosition());
    VolumeAttributes wanted;
    std::u16string result;
    if (tree == nullptr)
        status.set(lfoVolumeIdMalformedMatch);
    else
        result = evaluateAst(tree, wanted, status);
    trace("Resulting URI before slash switch:%s\n", utf8(result).c_str());
    std::replace(result.begin(), result.end(), u'/', u'\\');
    out = Platform::utf8FromWide(result);
    trace("Resulting URI after slash switch:%s\n", out.c_str());
    const std::size_t bytes = skipUtf8Characters(text, consumed);
    trace("Old processed:%d\n", static_cast<int>(consumed));
    trace("New processed:%d\n", static_cast<int>(bytes));
    return bytes;
}

} // namespace Tovra::Filesystem
