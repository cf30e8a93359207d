#include "Disk/VirtualDisk/Vmdk/VmdkFile.h"

#include "Core/Trace.h"
#include "Disk/VirtualDisk/File/ErrorVirtualDisk.h"
#include "Platform/Uuid.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace Tovra::Disk {

namespace {

const char* const kClassName = "VmdkFile";
constexpr std::uint64_t kSector = Vmdk::kSectorSize;

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Extents lie in the descriptor's folder or below it: no absolute name, no
// drive letter and no ".." part.
bool isContainedName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

std::uint64_t ddbNumber(const VmdkDescriptor& d, const char* key)
{
    const std::string text = d.ddbValue(key);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

bool isKnownCreateType(const std::string& type, bool& sparse, bool& split)
{
    sparse = type == "monolithicSparse" || type == "twoGbMaxExtentSparse";
    split = type == "twoGbMaxExtentSparse" || type == "twoGbMaxExtentFlat";
    return sparse || type == "monolithicFlat" || type == "twoGbMaxExtentFlat";
}

} // namespace

VmdkFile::~VmdkFile()
{
    try {
        close();
    } catch (...) {
    }
}

std::string VmdkFile::adapterTypeName(const std::string& value)
{
    for (const char* name : {"ide", "buslogic", "lsilogic"}) {
        if (equalsIgnoringCase(value, name))
            return name;
    }
    return std::string();
}

void VmdkFile::open(const std::string& path, bool writable)
{
    Core::TraceScope scope(kClassName, "open");
    close();
    auto file = std::make_shared<VirtualDiskFile>();
    if (!file->open(path, writable ? VirtualDiskFile::Mode::readWrite : VirtualDiskFile::Mode::read))
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkOpenFailed,
                              path + " (Windows error " + std::to_string(file->getLastError()) + ")");
    try {
        path_ = path;
        std::uint64_t size = 0;
        if (!file->getSize(size))
            raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkOpenFailed, path);
        std::uint8_t first[kSector] = {};
        std::size_t got = 0;
        if (!file->readSomeAt(0, first, sizeof first, got))
            raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkOpenFailed, path);
        VmdkSparseHeader header;
        std::string reason;
        if (got == kSector && parseVmdkSparseHeader(first, header)) {
            // A sparse extent; its descriptor is embedded, or it is a disk alone.
            if (header.descriptorSize == 0 || header.descriptorOffset == 0) {
                descriptor_ = VmdkDescriptor();
                descriptor_.createType = "monolithicSparse";
                VmdkExtentLine line;
                line.type = VmdkExtentLine::Type::sparse;
                line.sectors = header.capacity;
                line.fileName = virtualDiskNameOf(path);
                descriptor_.extents.push_back(line);
            } else {
                if (header.descriptorSize * kSector > Vmdk::kMaxDescriptorBytes ||
                    header.descriptorOffset > size / kSector ||
                    header.descriptorSize > size / kSector - header.descriptorOffset)
                    raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkInvalidDescriptor,
                                          path + " (descriptor outside the file)");
                std::string text(header.descriptorSize * kSector, '\0');
                if (!file->readAt(header.descriptorOffset * kSector, text.data(), text.size()))
                    raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkReadStreamFailed, path);
                if (!parseVmdkDescriptor(text, descriptor_, reason))
                    raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkInvalidDescriptor,
                                          path + " (" + reason + ")");
                if (descriptor_.extents.size() != 1 || descriptor_.extents[0].type != VmdkExtentLine::Type::sparse)
                    raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkNotSupported,
                                          path + " (embedded descriptor with other extents)");
            }
            openExtents(virtualDiskFolderOf(path), writable, file);
        } else {
            if (size > Vmdk::kMaxDescriptorBytes)
                raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkInvalidDescriptor,
                                      path + " (too large for a descriptor)");
            std::string text(size, '\0');
            if (!file->readAt(0, text.data(), text.size()))
                raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkReadStreamFailed, path);
            if (!parseVmdkDescriptor(text, descriptor_, reason))
                raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkInvalidDescriptor,
                                      path + " (" + reason + ")");
            file->close();
            openExtents(virtualDiskFolderOf(path), writable, nullptr);
        }
        takeGeometry();
    } catch (...) {
        extents_.clear();
        extentStarts_.clear();
        totalSectors_ = 0;
        throw;
    }
}

void VmdkFile::openExtents(const std::string& folder, bool writable, const std::shared_ptr<VirtualDiskFile>& own)
{
    bool sparse = false;
    bool split = false;
    if (!isKnownCreateType(descriptor_.createType, sparse, split) && descriptor_.createType != "vmfs")
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkNotSupported,
                              path_ + " (createType " + descriptor_.createType + ")");
    if (descriptor_.parentCid != 0xFFFFFFFFu || !descriptor_.parentFileNameHint.empty())
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkOpenParentFailed,
                              descriptor_.parentFileNameHint.empty() ? path_ : descriptor_.parentFileNameHint);
    std::uint64_t start = 0;
    for (const VmdkExtentLine& line : descriptor_.extents) {
        std::shared_ptr<VirtualDiskFile> file = own;
        if (line.type != VmdkExtentLine::Type::zero && !own) {
            if (!isContainedName(line.fileName))
                raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkExtentOpenFailed,
                                      line.fileName + " (outside the descriptor's folder)");
            file = std::make_shared<VirtualDiskFile>();
            const bool writeExtent = writable && line.access == VmdkExtentLine::Access::readWrite;
            if (!file->open(folder + line.fileName,
                            writeExtent ? VirtualDiskFile::Mode::readWrite : VirtualDiskFile::Mode::read))
                raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkExtentOpenFailed,
                                      folder + line.fileName + " (Windows error " +
                                          std::to_string(file->getLastError()) + ")");
        }
        extents_.push_back(std::make_unique<VmdkExtent>(line, file));
        extentStarts_.push_back(start);
        start += line.sectors;
    }
    totalSectors_ = start;
}

void VmdkFile::takeGeometry()
{
    cylinders_ = ddbNumber(descriptor_, "ddb.geometry.cylinders");
    heads_ = ddbNumber(descriptor_, "ddb.geometry.heads");
    sectorsPerTrack_ = ddbNumber(descriptor_, "ddb.geometry.sectors");
    if (cylinders_ == 0 || heads_ == 0 || heads_ > 255 || sectorsPerTrack_ == 0 || sectorsPerTrack_ > 63) {
        heads_ = 255;
        sectorsPerTrack_ = 63;
        cylinders_ = std::max<std::uint64_t>(totalSectors_ / (255 * 63), 1);
    }
}

void VmdkFile::close()
{
    if (extents_.empty())
        return;
    Core::TraceScope scope(kClassName, "close");
    std::string failed;
    for (const auto& extent : extents_) {
        const auto& file = extent->getFile();
        if (file && file->isOpen() && !file->flush() && failed.empty())
            failed = file->getPath();
    }
    extents_.clear();
    extentStarts_.clear();
    totalSectors_ = 0;
    if (!failed.empty())
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkExtentCloseFailed, failed);
}

template <class Step>
void VmdkFile::forEachExtentRun(std::uint64_t firstSector, std::uint64_t count, Step step)
{
    if (extents_.empty())
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kFileNotOpened, path_);
    if (firstSector > totalSectors_ || count > totalSectors_ - firstSector)
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkOutOfRange,
                              std::to_string(firstSector + count - 1) + " (" + path_ + ")");
    // The extent holding the first sector, then the ones after it.
    std::size_t index =
        static_cast<std::size_t>(std::upper_bound(extentStarts_.begin(), extentStarts_.end(), firstSector) -
                                 extentStarts_.begin() - 1);
    std::uint64_t done = 0;
    while (count > 0) {
        const std::uint64_t inExtent = firstSector - extentStarts_[index];
        const std::uint64_t n = std::min(count, extents_[index]->getLine().sectors - inExtent);
        step(*extents_[index], inExtent, n, done);
        firstSector += n;
        count -= n;
        done += n * kSector;
        ++index;
    }
}

void VmdkFile::read(std::uint64_t firstSector, std::uint64_t count, void* buffer)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    forEachExtentRun(firstSector, count, [&](VmdkExtent& extent, std::uint64_t sector, std::uint64_t n,
                                             std::uint64_t done) { extent.read(sector, n, out + done); });
}

void VmdkFile::write(std::uint64_t firstSector, std::uint64_t count, const void* buffer)
{
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    forEachExtentRun(firstSector, count, [&](VmdkExtent& extent, std::uint64_t sector, std::uint64_t n,
                                             std::uint64_t done) { extent.write(sector, n, in + done); });
}

void VmdkFile::create(const std::string& path, const CreateOptions& options)
{
    Core::TraceScope scope(kClassName, "create");
    close();
    bool sparse = false;
    bool split = false;
    if (!isKnownCreateType(options.createType, sparse, split))
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkNotSupported, options.createType);
    const std::string adapter = adapterTypeName(options.adapterType);
    if (adapter.empty())
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkInvalidAdapterType, options.adapterType);
    if (options.totalSectors == 0 || options.totalSectors > (1ull << 40) || options.hwVersion <= 0)
        raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkCreateDescriptorFailed,
                              path + " (size " + std::to_string(options.totalSectors) + " sectors, version " +
                                  std::to_string(options.hwVersion) + ")");

    const std::string folder = virtualDiskFolderOf(path);
    std::string base = virtualDiskNameOf(path);
    if (base.size() > 5 && equalsIgnoringCase(base.substr(base.size() - 5), ".vmdk"))
        base.resize(base.size() - 5);

    VmdkDescriptor d;
    GUID id{};
    UuidCreate(&id);
    d.cid = id.Data1 == 0xFFFFFFFFu ? 0xFFFFFFFEu : id.Data1;
    d.createType = options.createType;
    const bool monolithicSparse = options.createType == "monolithicSparse";
    const std::uint64_t piece = split ? Vmdk::kSplitExtentSectors : options.totalSectors;
    for (std::uint64_t at = 0, n = 1; at < options.totalSectors; at += piece, ++n) {
        VmdkExtentLine line;
        line.sectors = std::min(piece, options.totalSectors - at);
        line.type = sparse ? VmdkExtentLine::Type::sparse : VmdkExtentLine::Type::flat;
        char number[16];
        std::snprintf(number, sizeof number, "%03llu", static_cast<unsigned long long>(n));
        line.fileName = monolithicSparse ? virtualDiskNameOf(path)
                        : split          ? base + (sparse ? "-s" : "-f") + number + ".vmdk"
                                         : base + "-flat.vmdk";
        d.extents.push_back(line);
    }
    const bool ide = adapter == "ide";
    const std::uint64_t heads = ide ? 16 : 255;
    const std::uint64_t cylinders =
        std::max<std::uint64_t>(std::min<std::uint64_t>(options.totalSectors / (heads * 63), ide ? 16383 : UINT32_MAX), 1);
    d.ddb = {{"ddb.virtualHWVersion", std::to_string(options.hwVersion)},
             {"ddb.geometry.cylinders", std::to_string(cylinders)},
             {"ddb.geometry.heads", std::to_string(heads)},
             {"ddb.geometry.sectors", "63"},
             {"ddb.adapterType", adapter}};
    const std::string text = formatVmdkDescriptor(d);

    std::vector<std::string> made;
    auto makeFile = [&](const std::string& name, VirtualDiskFile& file) {
        if (!file.open(name, VirtualDiskFile::Mode::createNew))
            raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkExtentOpenFailed,
                                  name + " (cannot be created, Windows error " + std::to_string(file.getLastError()) +
                                      ")");
        made.push_back(name);
    };
    try {
        for (const VmdkExtentLine& line : d.extents) {
            VirtualDiskFile file;
            makeFile(monolithicSparse ? path : folder + line.fileName, file);
            if (sparse) {
                VmdkExtent::createSparse(file, line.sectors, monolithicSparse ? text : std::string());
            } else if (!file.setSize(line.sectors * kSector)) {
                raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkWriteStreamFailed,
                                      file.getPath() + " (Windows error " + std::to_string(file.getLastError()) + ")");
            }
            if (!file.flush())
                raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkWriteStreamFailed, file.getPath());
        }
        if (!monolithicSparse) {
            VirtualDiskFile file;
            if (!file.open(path, VirtualDiskFile::Mode::createNew))
                raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkCreateDescriptorFailed,
                                      path + " (Windows error " + std::to_string(file.getLastError()) + ")");
            made.push_back(path);
            if (!file.writeAt(0, text.data(), text.size()) || !file.flush())
                raiseVirtualDiskFault(TOVRA_HERE, VirtualDiskMessage::kVmdkCreateDescriptorFailed, path);
        }
        open(path, true);
    } catch (...) {
        extents_.clear();
        extentStarts_.clear();
        for (const std::string& name : made)
            removeVirtualDiskFile(name);
        throw;
    }
}

} // namespace Tovra::Disk
