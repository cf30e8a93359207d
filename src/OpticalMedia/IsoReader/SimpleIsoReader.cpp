/*
 * Reads the volume descriptors of a disc, picks the image span files out of its root directory and
 * reads them as streams, one at a time. attach comes first and loads the Joliet and 8.3
 * hierarchies into mTree; open collects the spans from there by number, and openFile selects one.
 * The reading methods need both mCurrentFile and mCurrentItem, and answer as with no file open
 * when either is missing.
 */
#include "OpticalMedia/IsoReader/SimpleIsoReader.h"

#include "OpticalMedia/IsoBuilder/ElTorito.h"

#include "Core/ByteOrder.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace Tovra {

namespace {

constexpr std::uint32_t kFirstDescriptor = 16;
constexpr std::uint64_t kDescriptorBytes = 16 * kIsoSector;
constexpr std::int64_t kSpanHeader = 512;
constexpr int kNoSpan = -1;

// Just the text is converted, so the prefix must be given in capitals.
bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

bool isElTorito(const std::uint8_t* sector)
{
    const std::size_t n = sizeof kBootSystemId;
    if (std::memcmp(sector + 7, kBootSystemId, n) != 0)
        return false;
    // The identifier has 23 characters, so bytes 30 to 38 are the rest of its 32-byte field.
    for (std::size_t i = 7 + n; i < 39; ++i) {
        if (sector[i] != 0)
            return false;
    }
    return true;
}

}

// "CDR3.TOV;1" gives 3, "Backup.tov" gives 1 and "Backup2.tvs" gives 3, as the .tvs numbering
// starts one span later. The extension begins at the first dot, so "a.b.tov" is no span.
int isoSpanNumber(const std::string& name)
{
    std::string stem = name;
    const std::size_t version = stem.find(';');
    if (version != std::string::npos && version != 0)
        stem.resize(version);
    std::string base = stem;
    std::string extension;
    const std::size_t dot = stem.find('.');
    if (dot != std::string::npos && dot != 0) {
        base = stem.substr(0, dot);
        extension = stem.substr(dot + 1);
    }
    std::size_t digits = base.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(base[digits - 1])))
        --digits;
    // Nine digits at most, so the number stays an int.
    const std::string tail = base.substr(std::max(digits, base.size() > 9 ? base.size() - 9 : 0));
    const int number = tail.empty() ? 0 : std::stoi(tail);
    if (base.size() >= 3 && startsWithNoCase(base, "CDR") && startsWithNoCase(extension, "TOV"))
        return number;
    if (startsWithNoCase(extension, "TOV"))
        return 1;
    if (startsWithNoCase(extension, "TVS"))
        return number + 1;
    return kNoSpan;
}

void SimpleIsoReader::attach(std::shared_ptr<I_CdDrive> drive)
{
    mDrive = std::move(drive);
    mVolume = std::make_shared<IsoVolume>(mDrive);
    mTree.root.reset();
    mTree.isoRoot.reset();
    mUnreadable = false;
    // A made-up file over sectors 16 to 31 lets the descriptors be read as a stream. It also
    // bounds the loop below: without a terminator in that range a short read ends it.
    auto scan = std::make_shared<IsoSimpleFile>();
    scan->startSector = kFirstDescriptor;
    scan->addSize(kDescriptorBytes);
    icdstream descriptors;
    if (!descriptors.open(mDrive, scan)) {
        mUnreadable = true;
        return;
    }
    std::vector<std::uint8_t> sector(kIsoSector);
    for (;;) {
        descriptors.read(reinterpret_cast<char*>(sector.data()), kIsoSector);
        // The descriptors end with their terminator; a sector that cannot be
        // read before it is a damaged or cut disc.
        if (descriptors.gcount() != static_cast<std::int64_t>(kIsoSector)) {
            mUnreadable = true;
            break;
        }
        if (std::memcmp(sector.data() + 1, "CD001", 5) != 0 || sector[6] != 1)
            continue;
        const std::uint8_t type = sector[0];
        // The root record starts at 156 and is 34 bytes long; its extent and length lie 2 and 10
        // bytes in, hence 158 and 166.
        const bool rootRecord = sector[156] == 34;
        const std::uint32_t rootSector = Core::loadLittleEndian32(sector.data() + 158);
        const std::uint32_t rootLength = Core::loadLittleEndian32(sector.data() + 166);
        if (type == 0) {
            const std::uint32_t catalog = Core::loadLittleEndian32(sector.data() + 71);
            if (isElTorito(sector.data()) && catalog != 0)
                checkBootCatalog(catalog);
        } else if (type == 1) {
            if (rootRecord) {
                auto root = std::make_shared<IsoDirectory>(mVolume, rootSector, rootLength, false);
                // A hierarchy that cannot be read in full (a loop) is not used.
                if (loadDirectory(root))
                    mTree.isoRoot = root;
                else
                    mUnreadable = true;
            }
        } else if (type == 2) {
            const std::uint8_t* escape = sector.data() + 88;
            const bool joliet =
                escape[0] == '%' && escape[1] == '/' && (escape[2] == '@' || escape[2] == 'C' || escape[2] == 'E');
            if (joliet && rootRecord) {
                auto root = std::make_shared<IsoDirectory>(mVolume, rootSector, rootLength, true);
                if (loadDirectory(root))
                    mTree.root = root;
                else
                    mUnreadable = true;
            }
        } else {
            // The terminator, type 255, ends the scan here, as does any type not handled above.
            break;
        }
    }
    descriptors.close();
}

void SimpleIsoReader::checkBootCatalog(std::uint32_t sector)
{
    std::vector<std::uint8_t> catalog(kIsoSector);
    mBootCatalogValid = false;
    if (mDrive->readSectors(sector, 1, catalog.data()) != Ok)
        return;
    // The first 32 bytes are the validation entry, whose 16-bit words must add up to 0 modulo
    // 65536. Byte 32 opens the next entry, where 0x88 means bootable.
    std::uint16_t sum = 0;
    for (std::size_t at = 0; at < 32; at += 2)
        sum = static_cast<std::uint16_t>(sum + Core::loadLittleEndian16(catalog.data() + at));
    mBootCatalogValid =
        catalog[0] == 1 && catalog[30] == 0x55 && catalog[31] == 0xAA && sum == 0 && catalog[32] == 0x88;
}

CdResult SimpleIsoReader::open()
{
    if (!mSpanFiles.empty())
        return Error;
    // The Joliet view is preferred for its long names; the 8.3 view serves when there is none.
    const std::shared_ptr<IsoDirectory> root = mTree.root ? mTree.root : mTree.isoRoot;
    // Without any span the range stays 1000000 to 0, with first above last.
    mFirstSpan = 1000000;
    mLastSpan = 0;
    if (root) {
        for (auto& [name, item] : root->children) {
            if (item->isDirectory())
                continue;
            const int number = isoSpanNumber(name);
            if (number == kNoSpan)
                continue;
            // When two names yield the same number, the one met later replaces the other.
            mSpanFiles.insert_or_assign(std::to_string(number), item);
            mFirstSpan = std::min(mFirstSpan, number);
            mLastSpan = std::max(mLastSpan, number);
        }
    }
    auto first = mSpanFiles.find(std::to_string(mFirstSpan));
    // The lowest span is read from its very first byte; the other spans keep the setting they
    // have.
    if (first != mSpanFiles.end())
        first->second->skipsSpanHeader = 0;
    if (!mSpanFiles.empty())
        return Ok;
    return mUnreadable ? Failed : NoMedium;
}

// Emptying the map is what allows open to run again, since it refuses while spans are held.
void SimpleIsoReader::close()
{
    mSpanFiles.clear();
    closeFile();
}

void SimpleIsoReader::getSpanRange(int* first, int* last)
{
    if (first != nullptr)
        *first = mFirstSpan;
    if (last != nullptr)
        *last = mLastSpan;
}

// An unknown span leaves the file opened before as it is. When the stream fails to open, that file
// is already closed and mCurrentItem is empty, so read returns 0. skipped is written on success
// alone.
bool SimpleIsoReader::openFile(int span, bool* skipped)
{
    auto found = mSpanFiles.find(std::to_string(span));
    if (found == mSpanFiles.end())
        return false;
    if (mCurrentFile)
        mCurrentFile->close();
    else
        mCurrentFile = std::make_unique<icdstream>();
    mCurrentItem.reset();
    if (!mCurrentFile->open(mDrive, found->second))
        return false;
    mCurrentItem = found->second;
    const bool skips = found->second->skipsSpanHeader != 0;
    if (skips)
        mCurrentFile->seekg(kSpanHeader);
    if (skipped != nullptr)
        *skipped = skips;
    return true;
}

void SimpleIsoReader::closeFile()
{
    if (mCurrentFile)
        mCurrentFile->close();
    mCurrentItem.reset();
}

std::int64_t SimpleIsoReader::read(std::int64_t length, void* buffer)
{
    if (!mCurrentFile || !mCurrentItem)
        return 0;
    // A read that ran into the end leaves the stream's flags set, and without clearing them later
    // reads would deliver nothing.
    mCurrentFile->clear();
    mCurrentFile->read(static_cast<char*>(buffer), length);
    return mCurrentFile->gcount();
}

// Positions count from the start of the file, span header included, so where openFile skipped the
// header the data begin at 512 and not at 0.
bool SimpleIsoReader::seek(std::int64_t position)
{
    if (!mCurrentFile || !mCurrentItem)
        return false;
    mCurrentFile->clear();
    mCurrentFile->seekg(position);
    return !mCurrentFile->fail() && mCurrentFile->tellg() == position;
}

std::int64_t SimpleIsoReader::fileSize()
{
    if (!mCurrentFile || !mCurrentItem)
        return -1;
    // Includes the span header, also when openFile skipped it.
    return static_cast<std::int64_t>(mCurrentItem->getSize());
}

bool SimpleIsoReader::atEnd()
{
    if (!mCurrentFile || !mCurrentItem)
        return true;
    // With the fail flag still set tellg would give -1, and the end would not be recognised.
    mCurrentFile->clear();
    return mCurrentFile->tellg() >= static_cast<std::int64_t>(mCurrentItem->getSize());
}

}
