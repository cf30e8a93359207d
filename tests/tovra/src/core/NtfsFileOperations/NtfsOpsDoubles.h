// Test doubles of the file-operation manager's neighbours: an image in
// memory behind one clone point, an NTFS volume that records what is done to
// it, and a file-access view held in memory.
#pragma once

#include "tovra/src/core/NtfsFileOperations/Neighbours/NtfsFileOperationNeighbours.h"
#include "tovra/src/core/NtfsFileOperations/NtfsFileOperationProgressListener.h"
#include "tovra/src/core/NtfsFileOperations/NtfsImageAccess.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace NtfsOpsTest {

using namespace Tovra;
using Bytes = std::vector<std::uint8_t>;

// Converts unit by unit, so only ASCII text comes through unchanged.
inline std::string narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// One node of the tree, file or directory. A directory uses children and the switches refuseOpen
// and writeRoom; a file uses streams, where the empty name is the main data. Attribute and time
// setters are only recorded, for the test to compare.
class ViewEntry : public VolumeViewEntry, public std::enable_shared_from_this<ViewEntry> {
public:
    struct Stream : AddedFileStream {
        // Points into the streams map of the file's entry. Map elements stay in place when others
        // are added, but the entry must outlive the stream.
        Bytes* target;
        std::int64_t room = -1; // -1: unlimited
        explicit Stream(Bytes* bytes) : target(bytes) {}
        std::int64_t write(const void* bytes, std::int64_t length) override
        {
            // With room for 5 bytes, a write of 8 stores 5 and returns 5; later writes return 0,
            // as on a full volume.
            const std::int64_t n = room < 0 ? length : std::min(room, length);
            target->insert(target->end(), static_cast<const std::uint8_t*>(bytes),
                           static_cast<const std::uint8_t*>(bytes) + n);
            if (room >= 0)
                room -= n;
            return n;
        }
        void close() override {}
    };

    ViewEntry(std::u16string entryName, bool dir) : name(std::move(entryName)), directory(dir) {}

    bool isDirectory() override { return directory; }
    std::shared_ptr<VolumeViewEntry> find(const std::u16string& child) override
    {
        auto it = children.find(child);
        return it == children.end() ? nullptr : it->second;
    }
    std::shared_ptr<VolumeViewEntry> createChildDirectory(const std::u16string& child) override
    {
        auto entry = std::make_shared<ViewEntry>(child, true);
        // An entry of the same name is replaced along with its children, and createdDirectories
        // counts that call too.
        children[child] = entry;
        ++createdDirectories;
        return entry;
    }
    std::shared_ptr<AddedFileStream> openFile(const std::u16string& child, std::uint32_t type,
                                              const std::u16string& streamName) override
    {
        // The refusal comes before any change, so an existing file of that name keeps its content.
        if (refuseOpen)
            return nullptr;
        // For a missing name, operator[] inserts a null entry that the branches below must fill or
        // remove.
        std::shared_ptr<ViewEntry> file = children[child];
        // Opening the unnamed stream makes the file anew, without the named streams, attributes
        // and times of an earlier entry. A named stream needs an existing file, so the unnamed one
        // has to be opened first.
        if (streamName.empty()) {
            file = std::make_shared<ViewEntry>(child, false);
            children[child] = file;
        } else if (!file) {
            // The null entry must not stay, because View::findDirectoryEntry dereferences the
            // child it finds.
            children.erase(child);
            return nullptr;
        }
        file->streams[streamName].clear();
        auto stream = std::make_shared<Stream>(&file->streams[streamName]);
        // The limit is that of this directory, not of the file, and is copied here; a later change
        // of writeRoom does not reach open streams.
        stream->room = writeRoom;
        return stream;
    }
    // Upper case records true and lower case false, in call order: setArchive(true) and then
    // setHidden(false) leave "Ah".
    void setArchive(bool v) override { attributes += v ? "A" : "a"; }
    void setHidden(bool v) override { attributes += v ? "H" : "h"; }
    void setSystem(bool v) override { attributes += v ? "S" : "s"; }
    void setReadable(bool v) override { attributes += v ? "R" : "r"; }
    void setWritable(bool v) override { attributes += v ? "W" : "w"; }
    // The three time setters share one list, so only the order of the calls tells the times apart.
    void setCreationDateTime(Utilities::DateTime t) override { times.push_back(t.getValue()); }
    void setLastAccessDateTime(Utilities::DateTime t) override { times.push_back(t.getValue()); }
    void setModifiedDateTime(Utilities::DateTime t) override { times.push_back(t.getValue()); }

    std::u16string name;
    bool directory;
    std::map<std::u16string, std::shared_ptr<ViewEntry>> children;
    std::map<std::u16string, Bytes> streams;
    std::string attributes;
    std::vector<std::uint64_t> times;
    int createdDirectories = 0;
    bool refuseOpen = false;
    std::int64_t writeRoom = -1;
};

class View : public VolumeView {
public:
    std::shared_ptr<VolumeViewEntry> findDirectoryEntry(const Filesystem::PathComponents& path) override
    {
        ++lookups;
        std::shared_ptr<ViewEntry> entry = root;
        // An empty path gives the root. A missing name or a file anywhere in the path, the last
        // component included, ends the walk with null. Names must match exactly, including case.
        for (std::size_t i = 0; i < path.size() && entry; ++i) {
            auto it = entry->children.find(path[i]);
            entry = it == entry->children.end() || !it->second->directory ? nullptr : it->second;
        }
        return entry;
    }
    std::shared_ptr<ViewEntry> root = std::make_shared<ViewEntry>(u"", true);
    // Counts failed searches as well, so a test can tell whether a directory was looked up again.
    int lookups = 0;
};

// An NTFS volume: records by number (in use or not, with their names) and
// the directories that the engine resolves.
class FakeNtfs : public NTFSFilesystem, public NTFSStreamServer, public NTFSObjectIdDatabase {
public:
    struct Record : NTFSMFTRecord, NTFSAttributeRangeCollection {
        FakeNtfs* volume = nullptr;
        std::uint64_t number = 0;
        // Asks the volume at each call, so a handle taken earlier notices when the number is
        // freed.
        bool isInUse() override { return volume->inUse.count(number) != 0; }
        bool deleteFileName(const std::u16string& name, std::uint64_t parent, int, bool any) override
        {
            // Record 40 under parent 5 logs "deleteFileName 40 5\a.txt", followed by " any" if the
            // flag is set. Logging comes first, so a deletion that fails through failFileName is
            // listed too.
            volume->log.push_back("deleteFileName " + std::to_string(number) + " " + std::to_string(parent) + "\\"
                                  + narrow(name) + (any ? " any" : ""));
            return !volume->failFileName;
        }
    };
    struct Directory : NTFSDirectoryEntry {
        FakeNtfs* volume = nullptr;
        std::uint64_t number = 0;
        // Logs the call and reports childStatus, which the test sets beforehand; the volume's sets
        // do not change.
        void deleteChild(Filesystem::FilesystemStatus& status, const std::u16string& name) override
        {
            volume->log.push_back("deleteChild " + std::to_string(number) + "\\" + narrow(name));
            status.set(volume->childStatus);
        }
    };

    NTFSStreamServer* getStreamServer() override { return this; }
    std::shared_ptr<NTFSDirectoryEntry> getDirectory(std::uint64_t mftno) override
    {
        // Null stands for a directory that cannot be resolved; a test lists the resolvable ones in
        // directories.
        if (directories.count(mftno) == 0)
            return nullptr;
        auto directory = std::make_shared<Directory>();
        directory->volume = this;
        directory->number = mftno;
        return directory;
    }
    std::shared_ptr<NTFSObjectIdDatabase> getObjectIdDatabase() override
    {
        // The aliasing constructor with an empty owner gives a non-null pointer that owns nothing.
        // A plain shared_ptr made from this would delete the volume when released.
        return std::shared_ptr<NTFSObjectIdDatabase>(std::shared_ptr<void>(), this);
    }
    void flush() override { log.push_back("flush"); }

    // A handle is made for any number, in use or not; isInUse tells them apart.
    std::shared_ptr<NTFSMFTRecord> getMFTRecordHandle(std::uint64_t mftno) override { return record(mftno); }
    std::shared_ptr<NTFSAttributeRangeCollection> getCollection(std::uint64_t mftno) override { return record(mftno); }
    bool isMFTRecordInUse(std::uint64_t mftno) override { return inUse.count(mftno) != 0; }
    void deallocateFileRecordNumber(std::uint64_t mftno) override
    {
        log.push_back("free " + std::to_string(mftno));
        // Freeing a number that is not in use changes nothing, so a double release shows only as a
        // second log line.
        inUse.erase(mftno);
    }
    bool removeObjectId(const std::array<std::uint8_t, 16>& id, std::uint64_t mftno) override
    {
        // Only the first byte of the id is logged: an id starting with 7 on record 40 gives
        // "removeObjectId 7 40".
        log.push_back("removeObjectId " + std::to_string(id[0]) + " " + std::to_string(mftno));
        return true;
    }

    std::shared_ptr<Record> record(std::uint64_t mftno)
    {
        auto r = std::make_shared<Record>();
        r->volume = this;
        r->number = mftno;
        return r;
    }

    std::set<std::uint64_t> inUse;
    std::set<std::uint64_t> directories;
    // Shared by the volume, its records and its directories, so a test can check the order of
    // steps across them.
    std::vector<std::string> log;
    std::int32_t childStatus = Filesystem::FilesystemStatus::fsOk;
    bool failFileName = false;
};

// Does not derive from NTFSFilesystem, so it can play a mounted volume of another kind.
class OtherFilesystem : public MountedFilesystem {
public:
    void flush() override {}
};

// Installed as both the neighbours and the image access.
class Neighbours : public NtfsFileOperationNeighbours, public NtfsImageAccess {
public:
    // The null check keeps a null argument from matching while point is still unset.
    bool isImage(ClonePoint* p) override { return p != nullptr && p == point; }
    std::size_t imageRead(ClonePoint*, void* buffer, std::uint16_t n) override
    {
        if (position < 0 || position >= static_cast<std::int64_t>(image.size()))
            return 0;
        // With 10 bytes of image and position 8, a read of 4 returns 2 and moves to 10; the next
        // read returns 0.
        const std::size_t got = std::min<std::size_t>(n, image.size() - static_cast<std::size_t>(position));
        std::memcpy(buffer, image.data() + position, got);
        position += static_cast<std::int64_t>(got);
        return got;
    }
    void setImagePosition(ClonePoint*, std::int64_t p) override
    {
        // A position outside the image is ignored and the old one stays, so a caller learns of it
        // only through getImagePosition. The image size itself is accepted and means the end.
        if (p >= 0 && p <= static_cast<std::int64_t>(image.size()))
            position = p;
    }
    std::int64_t getImagePosition(ClonePoint*) override { return position; }
    int explodeLevel(ClonePoint*) override { return level; }
    std::shared_ptr<MountedFilesystem> getFileBasedFilesystem(const std::u16string& path) override
    {
        // Kept for the test; the path has no influence on the result, which is null until mounted
        // is set.
        mountedPath = path;
        return mounted;
    }
    std::shared_ptr<VolumeView> makeFromPath(const std::u16string&) override { return view; }
    // The count returns to 0 when reserve and unreserve calls are paired; a positive value means a
    // reservation was left.
    void reserveSkipSectors(NTFSFilesystem&) override { ++reservations; }
    void unreserveSkipSectors(NTFSFilesystem&) override { --reservations; }
    void notifyFileClone(std::uint64_t number, const char* name) override
    {
        shownFiles.push_back(std::to_string(number) + " " + name);
    }

    ClonePoint* point = nullptr;
    Bytes image;
    std::int64_t position = 0;
    int level = 0;
    std::u16string mountedPath;
    std::shared_ptr<MountedFilesystem> mounted;
    std::shared_ptr<VolumeView> view;
    int reservations = 0;
    std::vector<std::string> shownFiles;
};

// Writes one line per callback, such as "addingFile a.txt 12", into a single list, so the order of
// deletions and additions can be compared in one step.
class RecordingListener : public NtfsFileOperationProgressListener {
public:
    void deletionsStarted() override { calls.push_back("deletionsStarted"); }
    void deletingFile(const std::u16string& name) override { calls.push_back("deletingFile " + narrow(name)); }
    void deletionsFinished() override { calls.push_back("deletionsFinished"); }
    void additionsStarted() override { calls.push_back("additionsStarted"); }
    void addingFile(const std::u16string& name, std::int64_t size) override
    {
        calls.push_back("addingFile " + narrow(name) + " " + std::to_string(size));
    }
    void addingDirectory(const std::u16string& name) override { calls.push_back("addingDirectory " + narrow(name)); }
    void additionsFinished() override { calls.push_back("additionsFinished"); }
    std::vector<std::string> calls;
};

} // namespace NtfsOpsTest
