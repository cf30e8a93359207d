/*
 * Turns a directory tree into the metadata sectors of an ISO 9660 volume with a Joliet view, using
 * the same walk twice. computeIsoLayout walks without output to measure the path tables, builds
 * the 8.3 mirror on the way and hands out sectors. buildIsoMetadata walks again with output and
 * writes descriptors, path tables and directory records into one zeroed buffer, at the sectors
 * kept in IsoLayout. Both share tree.directoriesByNumber, which holds just the view walked last,
 * so the work on one view must be done before the other is walked.
 */
#include "OpticalMedia/IsoBuilder/IsoLayout.h"

#include "OpticalMedia/IsoBuilder/ElTorito.h"

#include "Core/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <new>
#include <utility>
#include <vector>

namespace Tovra {

namespace {

// A directory record takes 33 bytes plus the identifier and a pad byte, so 220 gives 254, which
// still fits the record's one-byte length. In the Joliet view that is 110 UTF-16 units.
constexpr std::size_t kMostIdentifier = 220;
// metadataSectors is a 16-bit field, so this is the largest size it can hold.
constexpr std::uint32_t kMostMetadataSector = 65535;

// Rounds up to whole sectors: with 2048-byte sectors 0 bytes take none, 1 to 2048 take one and
// 2049 take two.
std::uint32_t sectorsOf(std::uint64_t bytes)
{
    return static_cast<std::uint32_t>((bytes + kIsoSector - 1) / kIsoSector);
}

// Decodes UTF-8 without rejecting anything: a stray continuation byte passes as its own value, and
// a sequence cut off by the end of the text yields the bits gathered so far.
std::u16string utf16Of(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t code = lead;
        std::size_t length = 1;
        if (lead >= 0xF0) {
            code = lead & 0x07;
            length = 4;
        } else if (lead >= 0xE0) {
            code = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xC0) {
            code = lead & 0x1F;
            length = 2;
        }
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (code >= 0x10000) {
            // Surrogate pair: U+1F600 leaves 0xF600, which splits into 0xD800 + 0x3D = 0xD83D and
            // 0xDC00 + 0x200 = 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

// The identifier bytes of a name in a view: its bytes, or UTF-16 big-endian.
std::string identifierOf(const std::string& name, bool joliet)
{
    if (!joliet)
        return name;
    std::string bytes;
    // High byte first, so 'A' becomes 00 41.
    for (char16_t unit : utf16Of(name)) {
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return bytes;
}

// ISO 9660 stores these numbers in both byte orders, eight bytes in all: 0x12345678 becomes 78 56
// 34 12 12 34 56 78.
void both32(std::uint8_t* at, std::uint32_t value)
{
    Core::storeLittleEndian32(at, value);
    Core::storeBigEndian32(at + 4, value);
}

void both16(std::uint8_t* at, std::uint16_t value)
{
    Core::storeLittleEndian16(at, value);
    Core::storeBigEndian16(at + 2, value);
}

// Breadth-first walk of one view: directory numbers, parents, the 8.3 view
// when asked, and path table records when there is output.
struct PathTableOutput {
    // Starts of the two tables in the metadata buffer. They must differ, since pathTableRecord
    // picks the byte order by comparing with little.
    std::uint8_t* little = nullptr;
    std::uint8_t* big = nullptr;
};

// Returns the record's length whether or not it writes, so the offsets of the writing walk match
// the sizes found by the measuring walk.
std::uint32_t pathTableRecord(const std::string& identifier, std::uint32_t sector, std::uint16_t parent,
                              PathTableOutput* out, std::uint32_t at)
{
    const std::uint32_t n = static_cast<std::uint32_t>(identifier.size());
    // Eight fixed bytes, the identifier, and a pad byte when its length is odd: the root's
    // one-byte identifier gives 10, a four-byte one 12.
    const std::uint32_t length = 8 + n + (n % 2);
    if (out != nullptr) {
        for (std::uint8_t* table : {out->little, out->big}) {
            std::uint8_t* record = table + at;
            record[0] = static_cast<std::uint8_t>(n);
            if (table == out->little) {
                Core::storeLittleEndian32(record + 2, sector);
                Core::storeLittleEndian16(record + 6, parent);
            } else {
                Core::storeBigEndian32(record + 2, sector);
                Core::storeBigEndian16(record + 6, parent);
            }
            std::memcpy(record + 8, identifier.data(), n);
        }
    }
    return length;
}

std::uint32_t pathTableWalk(IsoImageTree& tree, const std::shared_ptr<IsoDirectory>& root, bool joliet,
                            const std::shared_ptr<IsoDirectory>& isoRoot, PathTableOutput* out)
{
    tree.directoriesByNumber.clear();
    std::deque<std::pair<std::shared_ptr<IsoDirectory>, std::shared_ptr<IsoDirectory>>> queue;
    queue.emplace_back(root, isoRoot);
    // The root counts as its own parent, hence parent number 1.
    std::uint32_t size = pathTableRecord(std::string(1, '\0'), root->sector, 1, out, 0);
    std::uint16_t number = 0;
    while (!queue.empty()) {
        auto [directory, mirror] = queue.front();
        queue.pop_front();
        ++number;
        tree.directoriesByNumber[number] = directory;
        std::string previous;
        for (const auto& [name, child] : directory->children) {
            auto childDirectory = std::dynamic_pointer_cast<IsoDirectory>(child);
            std::shared_ptr<IsoDirectory> childMirror;
            if (mirror) {
                // The name given to the sibling before goes in, so that a clash is stepped on from
                // there and the names within one directory stay distinct.
                const std::string shortName = isoShortName(name, !childDirectory, previous);
                previous = shortName;
                if (childDirectory) {
                    childMirror = std::make_shared<IsoDirectory>(false);
                    mirror->add(shortName, childMirror);
                } else {
                    // Files are not copied: the same item hangs in both views, so a sector
                    // assigned to it later shows up in both.
                    mirror->add(shortName, child);
                }
            }
            if (!childDirectory)
                continue;
            // writeDirectory follows this link for the parent record.
            childDirectory->parent = directory;
            queue.emplace_back(childDirectory, childMirror);
            size += pathTableRecord(identifierOf(name, joliet), childDirectory->sector, number, out, size);
        }
    }
    return size;
}

// Gives the directories of the view their sectors from start; the sector after.
std::uint32_t placeDirectories(IsoImageTree& tree, std::uint32_t start)
{
    // Places whichever view was walked last, so it must run right after the walk of the view that
    // is meant.
    for (auto& [number, item] : tree.directoriesByNumber) {
        auto directory = std::static_pointer_cast<IsoDirectory>(item);
        directory->sector = start;
        directory->size = directory->getExtentLength(0);
        start += sectorsOf(directory->size);
    }
    return start;
}

struct RecordTime {
    std::uint8_t bytes[7] = {};
};

RecordTime recordingTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    RecordTime t;
    // tm_year counts from 1900 as the record does, so 2024 is stored as 124. Byte 6, the offset
    // from GMT, stays 0 because the time is UTC.
    t.bytes[0] = static_cast<std::uint8_t>(utc.tm_year);
    t.bytes[1] = static_cast<std::uint8_t>(utc.tm_mon + 1);
    t.bytes[2] = static_cast<std::uint8_t>(utc.tm_mday);
    t.bytes[3] = static_cast<std::uint8_t>(utc.tm_hour);
    t.bytes[4] = static_cast<std::uint8_t>(utc.tm_min);
    t.bytes[5] = static_cast<std::uint8_t>(utc.tm_sec);
    return t;
}

// Writes one record per extent of the item at *at inside the sector run that
// begins at base; a record that does not fit the sector starts the next.
void directoryRecords(std::uint8_t* base, std::size_t& at, const std::shared_ptr<IsoItem>& item,
                      const std::string& identifier, const RecordTime& time)
{
    const std::size_t n = identifier.size();
    if (n > kMostIdentifier)
        return;
    const std::size_t length = 33 + n + (n % 2 == 0 ? 1 : 0);
    const bool directory = item->isDirectory();
    // A file without extents gets no record.
    const std::uint16_t extents = directory ? 1 : item->extentCount;
    for (std::uint16_t i = 0; i < extents; ++i) {
        // A record may not cross a sector boundary. With at 2030 and a length of 34 only 18 bytes
        // are left, so at moves to 2048; the skipped bytes stay zero, which sends a reader on to
        // the next sector.
        if (length > kIsoSector - at % kIsoSector)
            at = (at + kIsoSector - 1) / kIsoSector * kIsoSector;
        std::uint8_t* record = base + at;
        record[0] = static_cast<std::uint8_t>(length);
        both32(record + 2, item->getExtentStart(i));
        both32(record + 10, directory ? static_cast<std::uint32_t>(item->getSize()) : item->getExtentLength(i));
        std::memcpy(record + 18, time.bytes, 7);
        // Bit 0x80 says that more extents of the same file follow, so three extents get 0x80, 0x80
        // and 0. Bit 0x02 marks a directory.
        record[25] = static_cast<std::uint8_t>((i + 1 < extents ? 0x80 : 0) | (directory ? 0x02 : 0));
        both16(record + 28, 1);
        record[32] = static_cast<std::uint8_t>(n);
        std::memcpy(record + 33, identifier.data(), n);
        at += length;
    }
}

void writeDirectory(std::uint8_t* buffer, const std::shared_ptr<IsoDirectory>& directory, bool joliet,
                    const RecordTime& time)
{
    std::uint8_t* base = buffer + std::size_t{directory->sector} * kIsoSector;
    std::size_t at = 0;
    // Without a parent to lock, as at the root, the second record points back to the directory
    // itself.
    std::shared_ptr<IsoItem> parent = directory->parent.lock();
    directoryRecords(base, at, directory, std::string(1, '\0'), time);
    directoryRecords(base, at, parent ? parent : directory, std::string(1, '\1'), time);
    for (const auto& [name, child] : directory->children)
        directoryRecords(base, at, child, identifierOf(name, joliet), time);
}

void textField(std::uint8_t* at, std::size_t size, bool joliet)
{
    if (!joliet) {
        std::memset(at, ' ', size);
        return;
    }
    // A Joliet blank is the pair 00 20. An odd size leaves its last byte untouched, which is why
    // volumeDescriptor sets the 37th byte of such fields itself.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        at[i] = 0;
        at[i + 1] = ' ';
    }
}

void volumeDescriptor(std::uint8_t* sector, bool joliet, const IsoLayout& layout, IsoImageTree& tree,
                      std::uint32_t spaceSize, const std::shared_ptr<IsoDirectory>& root, const RecordTime& time)
{
    sector[0] = joliet ? 2 : 1;
    std::memcpy(sector + 1, "CD001", 5);
    sector[6] = 1;
    textField(sector + 8, 32, joliet);
    const std::u16string label = utf16Of(tree.volumeLabel);
    textField(sector + 40, 32, joliet);
    if (joliet) {
        // Sixteen two-byte units fill the 32-byte label field; a longer label is cut.
        for (std::size_t i = 0; i < std::min<std::size_t>(label.size(), 16); ++i) {
            sector[40 + 2 * i] = static_cast<std::uint8_t>(label[i] >> 8);
            sector[41 + 2 * i] = static_cast<std::uint8_t>(label[i] & 0xFF);
        }
        // This escape sequence marks the descriptor as Joliet. SimpleIsoReader::attach looks for
        // it at the same offset.
        std::memcpy(sector + 88, "%/@", 3);
    } else {
        for (std::size_t i = 0; i < std::min<std::size_t>(label.size(), 32); ++i) {
            // The plain view keeps capitals, digits and spaces and replaces the rest, so "My
            // Disc-1" becomes "MY DISC_1".
            char16_t c = label[i];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char16_t>(c - 'a' + 'A');
            const bool kept = c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
            sector[40 + i] = static_cast<std::uint8_t>(kept ? c : '_');
        }
    }
    both32(sector + 80, spaceSize);
    both16(sector + 120, 1);
    both16(sector + 124, 1);
    both16(sector + 128, static_cast<std::uint16_t>(kIsoSector));
    both32(sector + 132, joliet ? layout.jolietPathTableSize : layout.isoPathTableSize);
    Core::storeLittleEndian32(sector + 140, joliet ? layout.jolietLPathTableSector : layout.isoLPathTableSector);
    Core::storeBigEndian32(sector + 148, joliet ? layout.jolietMPathTableSector : layout.isoMPathTableSector);
    // With its one-byte identifier the root's record is 34 bytes long and ends exactly where the
    // field at 190 begins.
    std::size_t at = 156;
    directoryRecords(sector, at, root, std::string(1, '\0'), time);
    for (std::size_t field : {190u, 318u, 446u, 574u})
        textField(sector + field, 128, joliet);
    for (std::size_t field : {702u, 739u, 776u}) {
        textField(sector + field, 37, joliet);
        if (joliet)
            sector[field + 36] = 0;
    }
    // Sixteen '0' digits and a zero offset byte are how the standard leaves a date unspecified.
    for (std::size_t field : {813u, 830u, 847u, 864u}) {
        std::memset(sector + field, '0', 16);
        sector[field + 16] = 0;
    }
    sector[881] = 1;
}

} // namespace

// Cuts a file name to eight base and three extension characters in capitals: "longfilename.html"
// becomes "LONGFILE.HTM;1". Positions are counted in bytes of longName. A result that does not
// sort above previous is replaced by previous stepped up, so a caller must hand each result to the
// next call.
std::string isoShortName(const std::string& longName, bool isFile, const std::string& previous)
{
    std::string name;
    bool separatorSeen = false;
    std::size_t lastSeparator = 0;
    for (std::size_t i = 0; i < longName.size(); ++i) {
        auto c = static_cast<unsigned char>(longName[i]);
        // UTF-8 continuation bytes are dropped, so a multi-byte character leaves a single '_'.
        if (c >= 0x80 && c <= 0xBF)
            continue;
        if (c == '.') {
            const std::size_t next = longName.find('.', i + 1);
            if (next != std::string::npos) {
                // Jumps on to the next dot and drops the text between, so just the last dot
                // counts: the file "a.b.c" becomes "A.C;1".
                i = next - 1;
                continue;
            }
        }
        char out;
        if (c == '.') {
            out = isFile ? '.' : '_';
        } else {
            if (c >= 'a' && c <= 'z')
                c = static_cast<unsigned char>(c - 'a' + 'A');
            out = ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) ? static_cast<char>(c) : '_';
        }
        if (c == '.' && isFile)
            separatorSeen = true;
        const bool withinBase = i < 8 || (isFile && separatorSeen);
        const bool withinExtension = !separatorSeen || c == '.' || i - lastSeparator <= 3;
        if (withinBase && withinExtension)
            name.push_back(out);
        if (c == '.') {
            // Set for directories too, but after the dot went out as '_', so their names are also
            // limited to three characters behind it: "my.folder" becomes "MY_FOL".
            separatorSeen = true;
            lastSeparator = i;
        }
    }
    if (isFile && name != "BOOTMGR")
        name += ";1";
    if (previous.empty() ||
        std::lexicographical_compare(previous.begin(), previous.end(), name.begin(), name.end(), [](char a, char b) {
            return static_cast<signed char>(a) < static_cast<signed char>(b);
        }))
        return name;
    // The previous name, stepped: base padded to 8 with '0', last character up.
    std::string stepped = previous;
    std::size_t baseEnd = stepped.rfind('.');
    if (baseEnd == std::string::npos)
        baseEnd = stepped.find(';');
    if (baseEnd == std::string::npos)
        baseEnd = stepped.size();
    // The padding gives the step below room to count: "A.TXT;1" is widened to "A0000000.TXT;1" and
    // then becomes "A0000001.TXT;1".
    if (baseEnd < 8) {
        stepped.insert(baseEnd, 8 - baseEnd, '0');
        baseEnd = 8;
    }
    // Counts up from the right through 0 to 9, A to Z and '_', which is their ASCII order, so the
    // new name sorts above the old. A '_' wraps to '0' and carries to the left: "A000000_" becomes
    // "A0000010".
    for (std::size_t k = baseEnd; k-- > 0;) {
        char& c = stepped[k];
        if (c >= '0' && c <= '8') {
            ++c;
        } else if (c == '9') {
            c = 'A';
        } else if (c >= 'A' && c <= 'Y') {
            ++c;
        } else if (c == 'Z') {
            c = '_';
        } else if (static_cast<unsigned char>(c) < '0') {
            c = '0';
        } else {
            c = '0';
            continue;
        }
        break;
    }
    return stepped;
}

// The call order matters. Before computeIsoLayout this fixes the incremental reserve as the limit
// the layout must fit; after it, the exact size found there is returned.
std::uint16_t getMetadataSectors(IsoLayout& layout)
{
    if (layout.metadataSectors == 0)
        layout.metadataSectors = kIsoIncrementalMetadataSectors;
    return layout.metadataSectors;
}

// For a lone root whose tables and directories take one sector each, without a boot image: Joliet
// path tables at 20 and 21, Joliet root at 22, 8.3 path tables at 23 and 24, 8.3 root at 25, files
// from 26. A boot image moves all of this up by one for its catalogue.
std::uint32_t computeIsoLayout(IsoLayout& layout, IsoImageTree& tree)
{
    const bool boot = tree.bootImage != nullptr;
    layout.bootCatalogSector = boot ? 20 : 0;
    const std::uint32_t b = boot ? 21 : 20;
    auto isoRoot = std::make_shared<IsoDirectory>(false);
    // Just the size is wanted here, so the directories need no sectors yet. This walk must come
    // first because it fills isoRoot, which the second one reads.
    const std::uint32_t c = pathTableWalk(tree, tree.root, true, isoRoot, nullptr);
    tree.isoRoot = isoRoot;
    layout.jolietPathTableSize = c;
    layout.jolietLPathTableSector = b;
    layout.jolietMPathTableSector = b + sectorsOf(c);
    // Must run before the next walk replaces the numbered directories with those of the 8.3 view.
    const std::uint32_t d = placeDirectories(tree, b + 2 * sectorsOf(c));
    const std::uint32_t e = pathTableWalk(tree, isoRoot, false, nullptr, nullptr);
    layout.isoPathTableSize = e;
    layout.isoLPathTableSector = d;
    layout.isoMPathTableSector = d + sectorsOf(e);
    const std::uint32_t f = placeDirectories(tree, d + 2 * sectorsOf(e));
    if (layout.metadataSectors == 0) {
        if (f > kMostMetadataSector)
            return 0;
        layout.metadataSectors = static_cast<std::uint16_t>(f);
    } else if (f > layout.metadataSectors) {
        // The directories would run into the data written after the metadata.
        return 0;
    }
    std::uint32_t next = f;
    for (auto& [name, item] : tree.files) {
        auto* simple = dynamic_cast<IsoSimpleFile*>(item.get());
        // Other kinds of item are given no sector here.
        if (simple == nullptr)
            continue;
        simple->startSector = next;
        // An empty file takes no space, so the file after it gets the same start sector.
        next += sectorsOf(simple->getSize());
    }
    return next;
}

bool buildIsoMetadata(IsoLayout& layout, IsoImageTree& tree)
{
    // The root alone makes a path table of 10 bytes, so size 0 means that no layout was computed.
    // A layout that failed earlier has a size and is turned away by the check of end below.
    if (layout.isoPathTableSize == 0 && computeIsoLayout(layout, tree) == 0)
        return false;
    const std::size_t bytes = std::size_t{getMetadataSectors(layout)} * kIsoSector;
    // Every structure must lie inside the sectors held for the metadata.
    const std::uint32_t f = layout.isoMPathTableSector + sectorsOf(layout.isoPathTableSize);
    std::uint32_t end = f;
    // The numbers are those of the 8.3 view, walked last. Its directories lie behind the Joliet
    // ones, so their end covers both views.
    for (auto& [number, item] : tree.directoriesByNumber)
        end = std::max<std::uint32_t>(end, std::static_pointer_cast<IsoDirectory>(item)->sector +
                                               sectorsOf(item->getSize()));
    if (end > layout.metadataSectors)
        return false;
    // Zeroed because the writers skip pad bytes, reserved fields and the rest of each sector, and
    // rely on finding zeros there.
    layout.metadataBuffer.reset(new (std::nothrow) std::uint8_t[bytes]());
    if (!layout.metadataBuffer)
        return false;
    std::uint8_t* buffer = layout.metadataBuffer.get();

    std::uint32_t spaceSize = 0;
    for (auto& [name, item] : tree.files) {
        if (item->extentCount == 0)
            continue;
        const std::uint16_t last = static_cast<std::uint16_t>(item->extentCount - 1);
        // The volume must reach the end of the furthest file; for each file its last extent stands
        // for the whole.
        spaceSize = std::max(spaceSize, item->getExtentStart(last) + sectorsOf(item->getExtentLength(last)));
    }
    spaceSize = std::max<std::uint32_t>(spaceSize, layout.metadataSectors);

    // Taken once, so that every record of the volume carries the same time.
    const RecordTime time = recordingTime();
    // The walks with output refill the directory numbers for each view.
    struct View {
        std::shared_ptr<IsoDirectory> root;
        bool joliet;
        std::uint32_t size, little, big;
    };
    const View views[] = {
        {tree.root, true, layout.jolietPathTableSize, layout.jolietLPathTableSector, layout.jolietMPathTableSector},
        {tree.isoRoot, false, layout.isoPathTableSize, layout.isoLPathTableSector, layout.isoMPathTableSector}};
    volumeDescriptor(buffer + 16 * kIsoSector, false, layout, tree, spaceSize, tree.isoRoot, time);
    writeBootRecord(buffer + 17 * kIsoSector, layout.bootCatalogSector);
    volumeDescriptor(buffer + 18 * kIsoSector, true, layout, tree, spaceSize, tree.root, time);
    std::uint8_t* terminator = buffer + 19 * kIsoSector;
    terminator[0] = 255;
    std::memcpy(terminator + 1, "CD001", 5);
    terminator[6] = 1;
    if (layout.bootCatalogSector != 0)
        writeBootCatalog(buffer + std::size_t{layout.bootCatalogSector} * kIsoSector, tree);
    // Each walk must be followed by its own directory writing, since the next walk replaces the
    // numbers. No mirror is passed, so the 8.3 tree is read and not built again.
    for (const View& view : views) {
        PathTableOutput out{buffer + std::size_t{view.little} * kIsoSector,
                            buffer + std::size_t{view.big} * kIsoSector};
        pathTableWalk(tree, view.root, view.joliet, nullptr, &out);
        for (auto& [number, item] : tree.directoriesByNumber)
            writeDirectory(buffer, std::static_pointer_cast<IsoDirectory>(item), view.joliet, time);
    }
    return true;
}

// Null until buildIsoMetadata has allocated the buffer. The layout stays the owner, and a later
// build that reaches the allocation frees the old buffer.
std::uint8_t* getMetadataBuffer(IsoLayout& layout)
{
    return layout.metadataBuffer.get();
}

bool isLayoutUsable(const IsoLayout&)
{
    return true;
}

}
