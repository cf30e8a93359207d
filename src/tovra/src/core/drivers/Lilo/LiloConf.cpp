// lilo.conf of a written ext filesystem and the files it names: found in
// the partition being written, or among the files of a separate /boot
// partition listed when that partition was written.
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/INodeCache.h"
#include "tovra/src/core/drivers/Lilo/LiloClass.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

// Reads the boot loader's settings and resolves the files they name to inode block pointers and
// sizes. ProcessLiloConf loads the text and has it parsed twice: the first pass takes the global
// paths, counts the sections and finds the default entry, the second fills one record per section.
// ListFiles builds a second source, bootFiles, from a directory and its direct subdirectories.
// FetchFileBlocks, FindTarget and LookupLabel search that list for files not resolved in the
// written partition, so it has to be filled before they can find anything there.
constexpr const char* kClassName = "LiloClass";
constexpr std::uint32_t kMostConfigurationBytes = 32768;
// With 1024-byte blocks this limit applies (12 blocks); with 4096-byte blocks the byte limit is
// tighter (32768 / 4096 = 8 blocks).
constexpr std::uint32_t kMostConfigurationBlocks = 12;
constexpr int kMostLinks = 8;

// The carriage return counts as blank, so a line ending in CR LF does not leave a stray byte in
// its value.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// A text shorter than the prefix gives a shorter substr and so compares unequal. Nothing is asked
// about the character after the prefix, which is why parseLines has to tell "map" from "map-"
// itself.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// An inode of the written filesystem; false for a number outside it.
bool readInode(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, std::uint32_t inode,
               std::vector<std::uint8_t>& buffer)
{
    // Inode numbers start at 1, so the 0 of a path that was not found ends here and callers can
    // pass a StringToInode result on unchecked.
    if (inode == 0 || inode > filesystem.getInodesCount())
        return false;
    buffer.assign(copier.inodeCache().getInodeSize(), 0);
    return copier.inodeCache().ReadInode(filesystem, inode, buffer.data());
}

// The block pointers and size of a file mapped by blocks; an extent-mapped
// file has no pointers to give.
bool blocksOf(const std::vector<std::uint8_t>& inode, LiloBlocks& blocks, std::uint32_t& size)
{
    // Must be tested before the pointers are read: with this flag the same bytes hold an extent
    // tree, and its fields would be taken for block numbers.
    if ((Core::loadLittleEndian32(inode.data() + Ext::In::kFlags) & Ext::In::kFlagExtents) != 0)
        return false;
    for (std::size_t i = 0; i < kLiloBlockPointers; ++i)
        blocks[i] = Ext::inodePointer(inode.data(), static_cast<int>(i));
    size = Core::loadLittleEndian32(inode.data() + Ext::In::kSize);
    return true;
}

// A file of the written filesystem by path.
bool fileInPartition(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, std::uint32_t number,
                     LiloBlocks& blocks, std::uint32_t& size)
{
    std::vector<std::uint8_t> inode;
    return readInode(copier, filesystem, number, inode) && blocksOf(inode, blocks, size);
}

// Files of the written filesystem by path.
LiloClass::FileLookup pathLookup(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem)
{
    // The lookup holds references, so it must not outlive the copier and the filesystem;
    // ParseLiloData uses it up within one call.
    return [&copier, &filesystem](const std::string& path, LiloBlocks& blocks, std::uint32_t& size) {
        return fileInPartition(copier, filesystem, copier.StringToInode(path.c_str()), blocks, size);
    };
}

// A short symbolic link's text, held in its block pointers.
std::string linkText(const LiloTarget& link)
{
    // A link whose text does not fit the block area keeps it in a data block, so its pointers are
    // real block numbers and not characters. Such a link yields an empty text, which FindTarget
    // treats as leading nowhere.
    if (!link.blocks || link.size >= Ext::In::kBlockArea)
        return {};
    const auto* bytes = reinterpret_cast<const char*>(link.blocks->data());
    return std::string(bytes, strnlen(bytes, link.size));
}

} // namespace

// Takes the word after the first '=' without its quotes: `label = "linux"` gives linux. Without an
// '=' or with an empty value the field keeps what it held, so an empty setting does not erase an
// earlier one.
void LiloClass::ParseValue(std::string& field, std::string_view line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return;
    std::size_t at = equals + 1;
    while (at < line.size() && isBlank(line[at]))
        ++at;
    std::size_t end = at;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    std::string_view value = line.substr(at, end - at);
    if (!value.empty() && value.front() == '"')
        value.remove_prefix(1);
    // Emptiness is checked again because a value of one lone quote is already used up by the step
    // above, and back() needs a character.
    if (!value.empty() && value.back() == '"')
        value.remove_suffix(1);
    if (!value.empty())
        field.assign(value);
}

// Ends quietly, leaving the settings as they were, when the file is missing, is mapped by extents,
// has no first block or would reach past the end of the filesystem.
void LiloClass::ProcessLiloConf(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem)
{
    Core::TraceScope scope(kClassName, "ProcessLiloConf");
    LiloBlocks blocks{};
    std::uint32_t size = 0;
    if (!fileInPartition(copier, filesystem, copier.StringToInode("/etc/lilo.conf"), blocks, size))
        return;
    const std::uint32_t bs = copier.getBlockSize();
    if (bs == 0 || blocks[0] == 0)
        return;
    // Rounds the size up to blocks, then applies both limits: 1500 bytes in 1024-byte blocks give
    // (1500 + 1023) / 1024 = 2. An empty file gives 0 and is dropped below.
    const std::uint32_t n = std::min({(size + bs - 1) / bs, kMostConfigurationBlocks, kMostConfigurationBytes / bs});
    if (n == 0 || std::uint64_t{blocks[0]} + n > filesystem.getBlocksCount())
        return;
    // Read as if contiguous, as the restore writes it.
    std::vector<std::uint8_t> text(std::size_t{n} * bs);
    copier.ReadBlock(Ext::kDestinationSide, blocks[0], text.data(), n);
    // Cut to the file size so that the unused tail of the last block is not parsed. The view
    // points into text, which has to stay alive until both passes are done.
    const std::string_view conf(reinterpret_cast<const char*>(text.data()), std::min<std::size_t>(size, text.size()));
    parseConfiguration([&](bool secondPass) { ParseLiloData(copier, filesystem, conf, secondPass); });
}

void LiloClass::parseConfiguration(std::string_view text, const FileLookup& lookup)
{
    parseConfiguration([&](bool secondPass) { parseLines(text, secondPass, lookup); });
}

// Runs the same parser twice because the number of records must be known before they are filled.
// The counters and the default label are reset first, so a second configuration does not add to
// the sections of an earlier one.
void LiloClass::parseConfiguration(const std::function<void(bool secondPass)>& pass)
{
    sectionCount_ = 0;
    // Without a matching default label the first section stays the default.
    defaultEntry = 0;
    defaultLabel_.clear();
    pass(false);
    // One zeroed record per section the first pass counted.
    entries.clear();
    for (int i = 0; i < sectionCount_; ++i)
        entries.push_back(std::make_shared<LiloTarget>());
    entryCount = sectionCount_;
    pass(true);
}

void LiloClass::ParseLiloData(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, std::string_view text,
                              bool secondPass)
{
    parseLines(text, secondPass, pathLookup(copier, filesystem));
}

void LiloClass::parseLines(std::string_view text, bool secondPass, const FileLookup& lookup)
{
    int current = -1;
    std::size_t begin = 0;
    // The comparison includes the end so that a last line without a newline is still read; begin
    // then becomes size + 1 and the loop stops.
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        while (!line.empty() && isBlank(line.front()))
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#')
            continue;
        // The first pass handles the global names and the section count; it must not touch
        // entries, which are sized from that count afterwards.
        if (!secondPass) {
            if (startsWith(line, "install")) {
                ParseValue(installPath, line);
            } else if (startsWith(line, "message")) {
                ParseValue(messagePath, line);
            } else if (startsWith(line, "bitmap")) {
                ParseValue(messagePath, line);
            } else if (startsWith(line, "map")) {
                // Leaves out options such as "map-drive", which share the prefix but do not name
                // the map file.
                if (line.size() < 4 || line[3] != '-')
                    ParseValue(mapPath, line);
            } else if (startsWith(line, "image") || startsWith(line, "other")) {
                ++sectionCount_;
            } else if (startsWith(line, "default")) {
                ParseValue(defaultLabel_, line);
            } else if (startsWith(line, "label")) {
                std::string label;
                ParseValue(label, line);
                // The section being read is the last one counted, so its index is the count less
                // one: with default=new, a label "new" under the second image line sets
                // defaultEntry to 1. The comparison happens as the lines go by, against the
                // default label read so far.
                if (sectionCount_ > 0 && !defaultLabel_.empty() && label == defaultLabel_)
                    defaultEntry = sectionCount_ - 1;
            }
            continue;
        }
        const bool image = startsWith(line, "image");
        if (image || startsWith(line, "other")) {
            // Entries holds as many records as the first pass counted; this check keeps the index
            // inside it.
            if (current + 1 >= static_cast<int>(entries.size()))
                return;
            LiloTarget& entry = *entries[static_cast<std::size_t>(++current)];
            ParseValue(entry.path, line);
            entry.other = !image;
            LiloBlocks blocks{};
            std::uint32_t size = 0;
            // A kernel not found here keeps no blocks, and LookupLabel takes that as the sign to
            // search bootFiles. An "other" line names a device, so nothing is looked up for it.
            if (image && lookup(entry.path, blocks, size))
                entry.blocks = blocks;
            continue;
        }
        // Lines before the first section are global and were taken by the first pass.
        if (current < 0)
            continue;
        LiloTarget& entry = *entries[static_cast<std::size_t>(current)];
        if (startsWith(line, "label")) {
            ParseValue(entry.label, line);
        } else if (startsWith(line, "alias")) {
            ParseValue(entry.alias, line);
        } else if (startsWith(line, "initr")) {
            // The record is kept even when the lookup fails, because its path is what LookupLabel
            // later needs to find the file in bootFiles.
            auto initrd = std::make_shared<LiloTarget>();
            ParseValue(initrd->path, line);
            LiloBlocks blocks{};
            std::uint32_t size = 0;
            if (lookup(initrd->path, blocks, size)) {
                initrd->blocks = blocks;
                initrd->size = size;
            }
            entry.initrd = std::move(initrd);
        }
    }
}

// Goes one level deep: subdirectories are collected during the first walk and listed after it,
// with enter false so that theirs are left out. Paths are stored relative to the directory, such
// as "map" or "sub/map", matching what callers pass once "/boot/" is cut off.
void LiloClass::ListFiles(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, std::uint32_t directory)
{
    Core::TraceScope scope(kClassName, "ListFiles");
    bootFiles.clear();
    std::vector<std::pair<std::string, std::uint32_t>> subdirectories;
    const auto list = [&](std::uint32_t folder, const std::string& prefix, bool enter) {
        copier.WalkDir(
            folder, 0, nullptr, [&](std::uint8_t*, std::uint32_t offset, std::uint32_t size, std::uint8_t* block) {
                Ext::DirEntry entry;
                if (!Ext::readDirEntry(block, size, offset, entry) || entry.inode == 0 || entry.nameLength == 0)
                    return 0;
                const std::string name(reinterpret_cast<const char*>(entry.name), entry.nameLength);
                std::vector<std::uint8_t> inode;
                if (name == "." || name == ".." || !readInode(copier, filesystem, entry.inode, inode))
                    return 0;
                const std::uint16_t type = Ext::inodeMode(inode.data()) & Ext::In::kTypeMask;
                if (type == Ext::In::kTypeDirectory) {
                    if (enter)
                        subdirectories.emplace_back(name, entry.inode);
                    return 0;
                }
                if (type != Ext::In::kTypeRegular && type != Ext::In::kTypeSymlink)
                    return 0;
                auto record = std::make_shared<LiloTarget>();
                record->path = prefix + name;
                // In bootFiles this flag marks a symbolic link, whereas in entries it marks an
                // "other" section.
                record->other = type == Ext::In::kTypeSymlink;
                LiloBlocks blocks{};
                for (std::size_t i = 0; i < kLiloBlockPointers; ++i)
                    blocks[i] = Ext::inodePointer(inode.data(), static_cast<int>(i));
                record->blocks = blocks;
                record->size = Core::loadLittleEndian32(inode.data() + Ext::In::kSize);
                // A link to its own name would only lead FindTarget back to itself.
                if (record->other && linkText(*record) == name)
                    return 0;
                bootFiles.push_back(std::move(record));
                return 0;
            });
    };
    list(directory, "", true);
    for (const auto& [name, inode] : subdirectories)
        list(inode, name + "/", false);
    bootFileCount = static_cast<int>(bootFiles.size());
}

// Fills just the names the configuration left empty, so it has to run after parsing;
// ProcessMapFile calls it before it fetches any file.
void LiloClass::SetDefaultNames()
{
    if (installPath.empty())
        installPath = "/boot/boot.b";
    if (messagePath.empty())
        messagePath = "/boot/message";
    if (mapPath.empty())
        mapPath = "/boot/map";
}

std::uint32_t LiloClass::BootFileInThisPartition(Ext::ExtDriverContext& copier, const std::string& path)
{
    if (const std::uint32_t inode = copier.StringToInode(path.c_str()); inode != 0)
        return inode;
    // A partition mounted at /boot holds "/boot/map" as "/map".
    const std::size_t slash = path.rfind('/');
    // A path without a slash, or with its last slash in front, has no directory to drop, so a
    // second try would gain nothing.
    if (slash == std::string::npos || slash == 0)
        return 0;
    return copier.StringToInode(path.substr(slash).c_str());
}

// The flag chooses the source: the written partition itself, or the bootFiles list of a separate
// /boot. From the list, "/boot/map" is searched as "map", since the prefix is six characters long;
// paths outside /boot fail.
bool LiloClass::FetchFileBlocks(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, const std::string& path,
                                LiloBlocks& blocks, std::uint32_t& size, bool inThisPartition)
{
    if (inThisPartition)
        return fileInPartition(copier, filesystem, BootFileInThisPartition(copier, path), blocks, size);
    if (!startsWith(path, "/boot/"))
        return false;
    const std::shared_ptr<LiloTarget> found = FindTarget(path.substr(6));
    if (!found || !found->blocks)
        return false;
    blocks = *found->blocks;
    size = found->size;
    return true;
}

std::shared_ptr<LiloTarget> LiloClass::FindTarget(const std::string& name, int depth) const
{
    // Ends chains of links that lead in a circle.
    if (depth > kMostLinks)
        return nullptr;
    // Turns a link's text into a name relative to /boot and searches again, with rest appended for
    // a link that stands for a directory. If "cur" links to "2.4", then "cur/vmlinuz" becomes
    // "2.4" + "/vmlinuz".
    const auto followed = [&](const LiloTarget& link, const std::string& rest) {
        std::string text = linkText(link);
        if (startsWith(text, "/boot/"))
            text.erase(0, 6);
        else if (startsWith(text, "./"))
            text.erase(0, 2);
        return text.empty() ? nullptr : FindTarget(text + rest, depth + 1);
    };
    for (const auto& record : bootFiles)
        if (record->path == name)
            return record->other ? followed(*record, "") : record;
    const std::size_t slash = name.find('/');
    if (slash != std::string::npos)
        for (const auto& record : bootFiles)
            if (record->other && record->path == name.substr(0, slash))
                return followed(*record, name.substr(slash));
    return nullptr;
}

// Finds a section by label or alias and fills in blocks still missing from bootFiles. Null means
// that no section has the name; a section whose file is not found comes back without blocks.
std::shared_ptr<LiloTarget> LiloClass::LookupLabel(const std::string& label) const
{
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const std::shared_ptr<LiloTarget>& entry) {
        return entry->label == label || (!entry->alias.empty() && entry->alias == label);
    });
    if (found == entries.end())
        return nullptr;
    std::shared_ptr<LiloTarget> chosen = *found;
    if (!chosen->blocks && !chosen->other && startsWith(chosen->path, "/boot/"))
        if (const std::shared_ptr<LiloTarget> file = FindTarget(chosen->path.substr(6))) {
            // Changes go into a copy, since the found record is shared with bootFiles. The initial
            // RAM disk is carried over because the file's own record has none.
            auto standIn = std::make_shared<LiloTarget>(*file);
            standIn->initrd = chosen->initrd;
            chosen = std::move(standIn);
        }
    if (chosen->initrd && !chosen->initrd->blocks && startsWith(chosen->initrd->path, "/boot/"))
        if (const std::shared_ptr<LiloTarget> file = FindTarget(chosen->initrd->path.substr(6))) {
            auto withInitrd = std::make_shared<LiloTarget>(*chosen);
            withInitrd->initrd = file;
            chosen = std::move(withInitrd);
        }
    return chosen;
}

} // namespace Tovra
