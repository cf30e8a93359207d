// The in-memory model of what a disc holds: directories with named children,
// files whose content is a local file, sectors of a disc or another item, and
// files of several extents. Sizes are bytes, sectors 2,048-byte blocks.
#pragma once

#include "OpticalMedia/Iostream/istream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>

namespace Tovra {

class I_CdDrive;
class IsoItem;
class IsoDirectory;

// The disc an item lies on.
class IsoVolume {
public:
    explicit IsoVolume(std::shared_ptr<I_CdDrive> drive) : drive(std::move(drive)) {}
    std::shared_ptr<I_CdDrive> drive;
};

// A source that gives no content (a local file that does not exist).
struct IsoNoContent {};

using IsoSource =
    std::variant<std::monostate, std::string, std::shared_ptr<IsoVolume>, std::shared_ptr<IsoItem>, IsoNoContent>;

constexpr std::uint64_t kIsoMostExtentBytes = 0xFFFFF800;
constexpr std::uint32_t kIsoSectorsPerExtent = 2097151;
constexpr std::uint32_t kIsoSector = 2048;

class IsoItem {
public:
    virtual ~IsoItem() = default;
    virtual std::uint64_t getSize();
    virtual std::uint32_t getExtentStart(std::uint16_t index);
    virtual std::uint32_t getExtentLength(std::uint16_t index);
    // The sector holding the offset; the offset becomes the bytes from there
    // to the end (0 and sector 0 past the end).
    virtual std::uint32_t sectorForOffset(std::uint64_t& offset);
    virtual bool isDirectory();

    void addSize(std::uint64_t n);
    void addExtents(std::uint16_t n) { extentCount = static_cast<std::uint16_t>(extentCount + n); }

    IsoSource source;
    std::weak_ptr<IsoDirectory> parent;
    std::uint16_t extentCount = 0;
    std::uint8_t bootFlags = 0;
    std::uint64_t size = 0;
    std::uint8_t skipsSpanHeader = 0;
};

class IsoSimpleFile : public IsoItem {
public:
    IsoSimpleFile() = default;
    explicit IsoSimpleFile(const std::string& localPath);
    explicit IsoSimpleFile(const std::shared_ptr<IsoItem>& item);
    IsoSimpleFile(const std::shared_ptr<IsoVolume>& volume, std::uint32_t sector, std::uint64_t length);

    std::uint32_t getExtentStart(std::uint16_t index) override;
    std::uint32_t getExtentLength(std::uint16_t index) override;
    // Points the item at a local file (its size and extents anew).
    void setLocalPath(const std::string& localPath);

    std::uint32_t startSector = 0;
};

class IsoComplexFile : public IsoItem {
public:
    IsoComplexFile() = default;
    explicit IsoComplexFile(IsoSource contentSource);

    std::uint32_t getExtentStart(std::uint16_t index) override;
    std::uint32_t getExtentLength(std::uint16_t index) override;
    void addPart(const std::shared_ptr<IsoItem>& part);
    std::shared_ptr<IsoItem> getLastPart();

    // Keyed by the decimal offset of the part in the file, in offset order.
    struct ByOffset {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::map<std::string, std::shared_ptr<IsoItem>, ByOffset> parts;
    std::size_t partCount = 0;

private:
    std::shared_ptr<IsoItem> partAt(std::uint16_t index);
};

class IsoDirectory : public IsoItem {
public:
    explicit IsoDirectory(bool jolietNames);
    // A directory of a disc; its records are read by loadDirectory.
    IsoDirectory(const std::shared_ptr<IsoDirectory>& parentDirectory, std::uint32_t sector, std::uint64_t length);
    IsoDirectory(const std::shared_ptr<IsoVolume>& volume, std::uint32_t sector, std::uint64_t length,
                 bool jolietNames);

    std::uint64_t getSize() override;
    std::uint32_t getExtentStart(std::uint16_t index) override;
    std::uint32_t getExtentLength(std::uint16_t index) override;
    bool isDirectory() override { return true; }
    // The child of that name; std::out_of_range when there is none.
    virtual std::shared_ptr<IsoItem> find(const std::string& name);
    // Inserts or replaces.
    virtual bool add(const std::string& name, const std::shared_ptr<IsoItem>& item);

    std::map<std::string, std::shared_ptr<IsoItem>> children;
    std::uint32_t sector = 0;
    std::uint32_t joliet = 0;
};

class IsoImageTree {
public:
    IsoImageTree();

    std::shared_ptr<IsoDirectory> root;
    std::shared_ptr<IsoDirectory> isoRoot;
    std::string bootImagePath;
    bool bootEmulation = false;
    std::shared_ptr<IsoItem> bootImage;
    std::map<std::string, std::shared_ptr<IsoItem>> files;
    std::map<std::uint16_t, std::shared_ptr<IsoItem>> directoriesByNumber;
    std::string volumeLabel;
};

// An input stream over the item's content, or null.
std::unique_ptr<Iostream::istream> openItemContent(const std::shared_ptr<IsoItem>& item);

// Deepest directory level read from a disc.
constexpr int kIsoMostDirectoryDepth = 64;

// Reads a disc directory's records and, below it, every directory. A
// directory whose extent was read before on the way (a loop), a level deeper
// than kIsoMostDirectoryDepth or a record that does not fit is refused.
bool loadDirectory(const std::shared_ptr<IsoDirectory>& directory);

// The records of one directory from its content; children directories are
// opened with openContent and read the same way.
using IsoContentOpener = std::unique_ptr<Iostream::istream> (*)(const std::shared_ptr<IsoItem>& item);
bool readDirectoryRecords(const std::shared_ptr<IsoDirectory>& directory, IsoContentOpener openContent);

// The directory of a path in the tree ('/' or '\' between names), made where
// missing; null when a name on the way is a file.
std::shared_ptr<IsoDirectory> makeIsoDirectoryPath(IsoImageTree& tree, const std::string& path);
// Places a local file in a directory of the tree; false when nothing was
// placed (the name is a directory, or the path names a file on the way).
bool addIsoFile(IsoImageTree& tree, const std::string& localPath, const std::string& directoryPath);

}
