/*
 * Builds the tree that describes a disc, by parsing the directory records of a written disc or by
 * placing local files under paths, and works out where an item's bytes lie. In parsing,
 * readRecords and loadChild call each other down the hierarchy and share one RecordWalk that
 * remembers the extents already read. Sizes grow through addSize, which keeps the extent count in
 * step, and sectorForOffset finds a sector by asking the subclasses for their extents.
 * openItemContent picks the stream that fits an item's source.
 */
#include "OpticalMedia/IsoTree/IsoItem.h"

#include "OpticalMedia/Iostream/fstream.h"
#include "OpticalMedia/IsoTree/cdstream.h"

#include "Core/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Tovra {

namespace {

// With 220 name bytes the longest record is 33 + 220 + 1 = 254 bytes, which still fits the
// one-byte length of a directory record.
constexpr std::size_t kMostIdentifier = 220;

// Code units of a UTF-8 name in UTF-16.
std::size_t utf16Units(const std::string& name)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        // The lead byte alone gives the length of a sequence. Four bytes mean a character beyond
        // U+FFFF, which UTF-16 stores as a surrogate pair, so it counts as 2 units.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

bool equalNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// El Torito media type of a boot image: no emulation, or by its size.
std::uint8_t bootMediaType(bool emulation, std::uint64_t size)
{
    if (!emulation)
        return 0;
    if (size == 1474560)
        return 2;
    if (size == 2949120)
        return 3;
    return 4;
}

std::unique_ptr<Iostream::istream> noOpener(const std::shared_ptr<IsoItem>&)
{
    return nullptr;
}

// The state of one read of a directory hierarchy.
struct RecordWalk {
    IsoContentOpener open;
    // First sectors of the directories read so far in the whole walk. None is taken out again, so
    // two entries sharing one extent are refused even when neither lies below the other.
    std::set<std::uint32_t> visited;
};

bool readRecords(const std::shared_ptr<IsoDirectory>& directory, RecordWalk& walk, int depth);

// A directory below, read at once, unless its extent was read before.
bool loadChild(const std::shared_ptr<IsoDirectory>& child, RecordWalk& walk, int depth)
{
    if (depth > kIsoMostDirectoryDepth || !walk.visited.insert(child->sector).second)
        return false;
    return readRecords(child, walk, depth);
}

bool readRecords(const std::shared_ptr<IsoDirectory>& directory, RecordWalk& walk, int depth)
{
    std::unique_ptr<Iostream::istream> content = walk.open(directory);
    if (!content)
        return false;
    const auto* volume = std::get_if<std::shared_ptr<IsoVolume>>(&directory->source);
    const std::shared_ptr<IsoVolume> disc = volume != nullptr ? *volume : nullptr;
    std::uint64_t remaining = directory->size;
    std::shared_ptr<IsoComplexFile> pending;
    BYTE record[256];
    while (remaining != 0) {
        const int length = content->get();
        if (length == Iostream::kEof)
            break;
        // Padding to the end of a sector; it counts, so the read stays
        // within the directory's extent.
        if (length == 0) {
            --remaining;
            continue;
        }
        // The fixed fields take 33 bytes and a name at least 1, and records are padded to an even
        // length. The upper bound keeps remaining from wrapping below zero at the subtraction.
        if (length < 34 || (length & 1) != 0 || static_cast<std::uint64_t>(length) > remaining)
            break;
        record[0] = static_cast<BYTE>(length);
        content->read(reinterpret_cast<char*>(record + 1), length - 1);
        if (content->gcount() != length - 1)
            break;
        remaining -= static_cast<std::uint64_t>(length);
        const BYTE extended = record[1];
        // An extended attribute record lies in front of the data, so extent 500 with an attribute
        // length of 1 puts the data at 501.
        const std::uint32_t start = Core::loadLittleEndian32(record + 2) + extended;
        const std::uint32_t dataLength = Core::loadLittleEndian32(record + 10);
        const BYTE flags = record[25];
        const std::size_t n = record[32];
        if (33 + n > static_cast<std::size_t>(length))
            break;
        std::string name;
        if (directory->joliet != 0) {
            // Joliet names take two bytes a character. The entries for the directory itself and
            // its parent have a one-byte name, so this test drops them as well.
            if (n % 2 != 0)
                continue;
            for (std::size_t i = 0; i < n; i += 2)
                name.push_back(static_cast<char>(record[33 + i + 1]));
        } else {
            name.assign(reinterpret_cast<const char*>(record + 33), n);
        }
        if (flags & 0x02) {
            // In ISO 9660 those two entries are the single bytes 0 and 1. Following the one for
            // the directory itself would meet a visited extent and fail the whole read.
            if (name.empty() || static_cast<unsigned char>(name[0]) <= 1)
                continue;
            auto child = std::make_shared<IsoDirectory>(directory, start, dataLength);
            if (!loadChild(child, walk, depth + 1))
                return false;
            directory->add(name, child);
            continue;
        }
        auto file = std::make_shared<IsoSimpleFile>(disc, start, dataLength);
        file->parent = directory;
        // Bit 0x80 says that another record of the same file follows. A 5,000,000,000-byte file
        // may come as 4,294,965,248 bytes with the bit and 705,034,752 without it; pending gathers
        // the parts, and the last record names the file and ends it.
        if (pending) {
            pending->addPart(file);
            if (!(flags & 0x80)) {
                directory->add(name, pending);
                pending.reset();
            }
        } else if (flags & 0x80) {
            pending = std::make_shared<IsoComplexFile>(IsoSource(disc));
            pending->parent = directory;
            pending->addPart(file);
        } else {
            directory->add(name, file);
        }
    }
    return true;
}

} // namespace

std::uint64_t IsoItem::getSize()
{
    return size;
}

std::uint32_t IsoItem::getExtentStart(std::uint16_t)
{
    return 0;
}

std::uint32_t IsoItem::getExtentLength(std::uint16_t)
{
    return 0;
}

// Takes the extent lengths off the offset until it falls inside one. In a 10,000-byte file at
// sector 100, offset 6,000 gives sector 102 and becomes 4,000. That count runs to the end of the
// item, not of the extent.
std::uint32_t IsoItem::sectorForOffset(std::uint64_t& offset)
{
    if (offset < size) {
        std::uint64_t at = offset;
        offset = size - at;
        for (std::uint16_t i = 0; i < extentCount; ++i) {
            const std::uint32_t length = getExtentLength(i);
            if (at < length)
                return getExtentStart(i) + static_cast<std::uint32_t>(at / kIsoSector);
            at -= length;
        }
    }
    offset = 0;
    return 0;
}

bool IsoItem::isDirectory()
{
    return false;
}

// The extent count is the size divided by the largest extent, rounded up, but never less than it
// was: parts counted with addExtents may be shorter than a full extent and must stay counted.
void IsoItem::addSize(std::uint64_t n)
{
    size += n;
    const std::uint64_t extents = (size + kIsoMostExtentBytes - 1) / kIsoMostExtentBytes;
    extentCount = static_cast<std::uint16_t>(std::max<std::uint64_t>(extentCount, extents));
}

IsoSimpleFile::IsoSimpleFile(const std::string& localPath)
{
    skipsSpanHeader = 1;
    setLocalPath(localPath);
}

IsoSimpleFile::IsoSimpleFile(const std::shared_ptr<IsoItem>& item)
{
    skipsSpanHeader = 1;
    source = item;
    addSize(item->getSize());
}

IsoSimpleFile::IsoSimpleFile(const std::shared_ptr<IsoVolume>& volume, std::uint32_t sector, std::uint64_t length)
    : startSector(sector)
{
    skipsSpanHeader = 1;
    source = volume;
    addSize(length);
}

void IsoSimpleFile::setLocalPath(const std::string& localPath)
{
    // addSize adds to the size and never lowers the extent count, so both go back to 0 before the
    // new file is measured.
    extentCount = 0;
    size = 0;
    const std::int64_t length = Iostream::fileSize(localPath.c_str());
    if (length < 0) {
        source = IsoNoContent{};
        return;
    }
    source = localPath;
    addSize(static_cast<std::uint64_t>(length));
}

std::uint32_t IsoSimpleFile::getExtentStart(std::uint16_t index)
{
    return index < extentCount ? startSector + index * kIsoSectorsPerExtent : 0;
}

std::uint32_t IsoSimpleFile::getExtentLength(std::uint16_t index)
{
    if (index >= extentCount)
        return 0;
    if (index + 1 < extentCount)
        return static_cast<std::uint32_t>(kIsoMostExtentBytes);
    // The last extent has what the full ones leave: 5,000,000,000 bytes in two extents leave
    // 705,034,752 here.
    return static_cast<std::uint32_t>(size - std::uint64_t{extentCount - 1u} * kIsoMostExtentBytes);
}

IsoComplexFile::IsoComplexFile(IsoSource contentSource)
{
    skipsSpanHeader = 1;
    source = std::move(contentSource);
}

bool IsoComplexFile::ByOffset::operator()(const std::string& a, const std::string& b) const
{
    // The keys are decimal numbers without leading zeros, so the shorter one is the smaller; plain
    // text order would put 10240 before 2048.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::shared_ptr<IsoItem> IsoComplexFile::partAt(std::uint16_t index)
{
    if (index >= parts.size())
        return nullptr;
    auto it = parts.begin();
    std::advance(it, index);
    return it->second;
}

std::uint32_t IsoComplexFile::getExtentStart(std::uint16_t index)
{
    auto part = partAt(index);
    auto* simple = dynamic_cast<IsoSimpleFile*>(part.get());
    return simple != nullptr ? simple->startSector : 0;
}

std::uint32_t IsoComplexFile::getExtentLength(std::uint16_t index)
{
    auto part = partAt(index);
    return part ? static_cast<std::uint32_t>(part->getSize()) : 0;
}

void IsoComplexFile::addPart(const std::shared_ptr<IsoItem>& part)
{
    // The size before this part is its offset in the file, so the key must be taken before
    // addSize. A part that stayed empty does not move the offset, and the next part replaces it
    // under the same key.
    const std::string key = std::to_string(getSize());
    if (parts.insert_or_assign(key, part).second)
        ++partCount;
    addExtents(1);
    addSize(part->getSize());
}

std::shared_ptr<IsoItem> IsoComplexFile::getLastPart()
{
    return parts.empty() ? nullptr : parts.rbegin()->second;
}

IsoDirectory::IsoDirectory(bool jolietNames) : joliet(jolietNames ? 1 : 0)
{
    addExtents(1);
}

IsoDirectory::IsoDirectory(const std::shared_ptr<IsoDirectory>& parentDirectory, std::uint32_t firstSector,
                           std::uint64_t length)
    : sector(firstSector), joliet(parentDirectory->joliet)
{
    source = parentDirectory->source;
    parent = parentDirectory;
    addSize(length);
}

IsoDirectory::IsoDirectory(const std::shared_ptr<IsoVolume>& volume, std::uint32_t firstSector, std::uint64_t length,
                           bool jolietNames)
    : sector(firstSector), joliet(jolietNames ? 1 : 0)
{
    source = volume;
    addSize(length);
}

std::uint64_t IsoDirectory::getSize()
{
    // The length computed at the first call is kept, so the children have to be in place by then.
    if (size == 0)
        size = getExtentLength(0);
    return size;
}

std::uint32_t IsoDirectory::getExtentStart(std::uint16_t index)
{
    return index == 0 ? sector : 0;
}

std::uint32_t IsoDirectory::getExtentLength(std::uint16_t index)
{
    if (index != 0)
        return 0;
    std::uint64_t total = 68;
    for (const auto& [name, child] : children) {
        const std::size_t n = joliet != 0 ? 2 * utf16Units(name) : name.size();
        if (n > kMostIdentifier)
            continue;
        const std::uint16_t extents = child->isDirectory() ? 1 : child->extentCount;
        for (std::uint16_t i = 0; i < extents; ++i) {
            // The name is followed by a padding byte when its length is even: README.TXT in Joliet
            // has 20 name bytes and takes 33 + 20 + 1 = 54.
            const std::uint64_t record = 33 + n + (n % 2 == 0 ? 1 : 0);
            // A record may not cross a sector boundary. At a total of 2,030 only 18 bytes are
            // left, so a 54-byte record starts at 2,048 and the total becomes 2,102.
            if (record > kIsoSector - total % kIsoSector)
                total = (total + kIsoSector - 1) / kIsoSector * kIsoSector;
            total += record;
        }
    }
    return static_cast<std::uint32_t>(total);
}

std::shared_ptr<IsoItem> IsoDirectory::find(const std::string& name)
{
    return children.at(name);
}

bool IsoDirectory::add(const std::string& name, const std::shared_ptr<IsoItem>& item)
{
    children.insert_or_assign(name, item);
    return true;
}

IsoImageTree::IsoImageTree() : root(std::make_shared<IsoDirectory>(true)) {}

std::unique_ptr<Iostream::istream> openItemContent(const std::shared_ptr<IsoItem>& item)
{
    if (!item)
        return nullptr;
    if (const auto* path = std::get_if<std::string>(&item->source)) {
        auto stream = std::make_unique<Iostream::ifstream>(path->c_str(), 0xA1, 3);
        if (!stream->isOpen())
            return nullptr;
        return stream;
    }
    if (const auto* volume = std::get_if<std::shared_ptr<IsoVolume>>(&item->source)) {
        if (*volume && (*volume)->drive) {
            auto stream = std::make_unique<icdstream>();
            if (!stream->open((*volume)->drive, item))
                return nullptr;
            return stream;
        }
    }
    if (const auto* other = std::get_if<std::shared_ptr<IsoItem>>(&item->source))
        return openItemContent(*other);
    return nullptr;
}

bool readDirectoryRecords(const std::shared_ptr<IsoDirectory>& directory, IsoContentOpener openContent)
{
    // The starting directory counts as visited from the outset, so an entry further down that
    // leads back to it is refused.
    RecordWalk walk{openContent != nullptr ? openContent : noOpener, {directory->sector}};
    return readRecords(directory, walk, 0);
}

bool loadDirectory(const std::shared_ptr<IsoDirectory>& directory)
{
    if (!std::holds_alternative<std::shared_ptr<IsoVolume>>(directory->source))
        return false;
    return readDirectoryRecords(directory, openItemContent);
}

std::shared_ptr<IsoDirectory> makeIsoDirectoryPath(IsoImageTree& tree, const std::string& path)
{
    std::shared_ptr<IsoDirectory> current = tree.root;
    std::size_t at = 0;
    while (at <= path.size()) {
        // After the last separator the npos becomes the end of the path, and at then passes the
        // size and ends the loop. With empty names skipped, /a//b/ leads to a, then b, and an
        // empty path to the root.
        const std::size_t end = std::min(path.find_first_of("/\\", at), path.size());
        const std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty())
            continue;
        auto found = current->children.find(name);
        if (found == current->children.end()) {
            auto made = std::make_shared<IsoDirectory>(true);
            made->parent = current;
            current->add(name, made);
            current = made;
        } else {
            // A made directory is empty, so a file in the way can only be met before anything was
            // made, and null leaves the tree unchanged.
            current = std::dynamic_pointer_cast<IsoDirectory>(found->second);
            if (!current)
                return nullptr;
        }
    }
    return current;
}

bool addIsoFile(IsoImageTree& tree, const std::string& localPath, const std::string& directoryPath)
{
    const std::size_t slash = localPath.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
    std::shared_ptr<IsoDirectory> directory = makeIsoDirectoryPath(tree, directoryPath);
    if (!directory || name.empty())
        return false;
    std::shared_ptr<IsoSimpleFile> file;
    auto found = directory->children.find(name);
    if (found != directory->children.end()) {
        file = std::dynamic_pointer_cast<IsoSimpleFile>(found->second);
        if (!file)
            return false;
        // The item is changed in place, so the tree's file list and boot image, which may hold the
        // same object, follow along.
        file->setLocalPath(localPath);
    } else {
        file = std::make_shared<IsoSimpleFile>(localPath);
        file->parent = directory;
        directory->add(name, file);
        tree.files.insert_or_assign(name, file);
    }
    // The boot image is recognised by its path alone, so bootImagePath and bootEmulation must be
    // set before the file is added. With emulation, a 1,474,560-byte image gets the flags 0x82.
    if (!tree.bootImagePath.empty() && equalNoCase(localPath, tree.bootImagePath)) {
        tree.bootImage = file;
        file->bootFlags = static_cast<std::uint8_t>(0x80 | bootMediaType(tree.bootEmulation, file->getSize()));
    }
    return true;
}

}
