#include "Platform/NtNamespace.h"

#include "Platform/DiskIo.h"
#include "Platform/Machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Tovra::Platform::Machine;

enum class Kind { Directory, Link, Device };

struct Object {
    Kind kind = Kind::Directory;
    std::u16string name;                                   // as created
    std::vector<std::shared_ptr<Object>> children;        // directories, in creation order
    std::u16string target;                                 // links
    bool temporary = false;                                // links the program made
    int handleCount = 0;
    std::weak_ptr<Object> parent;
    Tovra::Platform::NtDevice device;                      // devices
};

const char16_t* typeName(Kind kind)
{
    switch (kind) {
    case Kind::Directory: return u"Directory";
    case Kind::Link: return u"SymbolicLink";
    case Kind::Device: return u"Device";
    }
    return u"";
}

std::u16string u16(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

char16_t fold(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool sameName(std::u16string_view a, std::u16string_view b, bool caseInsensitive)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (caseInsensitive ? fold(a[i]) != fold(b[i]) : a[i] != b[i])
            return false;
    return true;
}

struct Partition {
    DWORD number;
    std::string hostPath;     // block device partition
    ULONGLONG offset = 0;
    ULONGLONG length = 0;
};

std::uint32_t le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t le64(const unsigned char* p)
{
    return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

bool readAt(int fd, std::uint64_t offset, unsigned char* buffer, std::size_t size)
{
    return ::pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// Partitions of a disk image file with 512-byte sectors: GPT behind a
// protective MBR, else the MBR's primary then logical partitions.
std::vector<Partition> imagePartitions(const std::string& path)
{
    std::vector<Partition> result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return result;
    unsigned char mbr[512];
    if (!readAt(fd, 0, mbr, sizeof mbr) || mbr[510] != 0x55 || mbr[511] != 0xAA) {
        ::close(fd);
        return result;
    }
    bool gpt = false;
    for (int i = 0; i < 4; ++i)
        gpt = gpt || mbr[446 + i * 16 + 4] == 0xEE;
    DWORD number = 1;
    if (gpt) {
        unsigned char header[512];
        if (readAt(fd, 512, header, sizeof header) && std::memcmp(header, "EFI PART", 8) == 0) {
            const std::uint64_t entriesLba = le64(header + 72);
            const std::uint32_t count = std::min<std::uint32_t>(le32(header + 80), 1024);
            const std::uint32_t entrySize = le32(header + 84);
            if (entrySize >= 128 && entrySize <= 4096) {
                std::vector<unsigned char> entry(entrySize);
                for (std::uint32_t i = 0; i < count; ++i) {
                    if (!readAt(fd, entriesLba * 512 + std::uint64_t(i) * entrySize, entry.data(), entrySize))
                        break;
                    bool used = false;
                    for (int b = 0; b < 16; ++b)
                        used = used || entry[b] != 0;
                    if (!used)
                        continue;
                    const std::uint64_t first = le64(entry.data() + 32), last = le64(entry.data() + 40);
                    if (last < first)
                        continue;
                    result.push_back({number++, {}, first * 512, (last - first + 1) * 512});
                }
            }
        }
        ::close(fd);
        return result;
    }
    auto isExtended = [](unsigned char type) { return type == 0x05 || type == 0x0F || type == 0x85; };
    std::uint64_t extendedStart = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned char* e = mbr + 446 + i * 16;
        const unsigned char type = e[4];
        const std::uint32_t start = le32(e + 8), sectors = le32(e + 12);
        if (type == 0 || sectors == 0)
            continue;
        if (isExtended(type)) {
            if (extendedStart == 0)
                extendedStart = start;
            continue;
        }
        result.push_back({number++, {}, std::uint64_t(start) * 512, std::uint64_t(sectors) * 512});
    }
    std::uint64_t ebr = extendedStart;
    for (int guard = 0; ebr != 0 && guard < 128; ++guard) {
        unsigned char sector[512];
        if (!readAt(fd, ebr * 512, sector, sizeof sector) || sector[510] != 0x55 || sector[511] != 0xAA)
            break;
        const unsigned char* e = sector + 446;
        if (e[4] != 0 && le32(e + 12) != 0)
            result.push_back({number++, {}, (ebr + le32(e + 8)) * 512, std::uint64_t(le32(e + 12)) * 512});
        const unsigned char* next = sector + 446 + 16;
        ebr = (isExtended(next[4]) && le32(next + 8) != 0) ? extendedStart + le32(next + 8) : 0;
    }
    ::close(fd);
    return result;
}

std::string realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// Partitions of a whole-disk block device from /sys/class/block.
std::vector<Partition> blockPartitions(const std::string& devicePath)
{
    std::vector<Partition> result;
    const std::string real = realPath(devicePath);
    const std::string name = real.substr(real.find_last_of('/') + 1);
    const std::string dir = "/sys/class/block/" + name;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return result;
    while (dirent* entry = ::readdir(d)) {
        const std::string child = entry->d_name;
        if (child.rfind(name, 0) != 0)
            continue;
        std::ifstream in(dir + "/" + child + "/partition");
        DWORD number = 0;
        if (in >> number && number > 0)
            result.push_back({number, "/dev/" + child});
    }
    ::closedir(d);
    std::sort(result.begin(), result.end(), [](const Partition& a, const Partition& b) { return a.number < b.number; });
    return result;
}

struct Namespace {
    std::shared_ptr<Object> root;
    std::shared_ptr<const Machine> machine;
    std::uint64_t layoutGeneration = 0;
};

std::shared_ptr<Object> makeObject(Kind kind, std::u16string name)
{
    auto object = std::make_shared<Object>();
    object->kind = kind;
    object->name = std::move(name);
    return object;
}

std::shared_ptr<Object> add(const std::shared_ptr<Object>& directory, std::shared_ptr<Object> object)
{
    object->parent = directory;
    directory->children.push_back(object);
    return object;
}

std::shared_ptr<Object> addLink(const std::shared_ptr<Object>& directory, std::u16string name, std::u16string target)
{
    auto link = makeObject(Kind::Link, std::move(name));
    link->target = std::move(target);
    return add(directory, link);
}

std::u16string number(ULONGLONG value)
{
    return u16(std::to_string(value));
}

std::shared_ptr<Object> build(const Machine& machine)
{
    auto root = makeObject(Kind::Directory, u"");
    auto device = add(root, makeObject(Kind::Directory, u"Device"));
    auto global = add(root, makeObject(Kind::Directory, u"GLOBAL??"));
    auto arcName = add(root, makeObject(Kind::Directory, u"ArcName"));

    DWORD nextVolume = 1;
    std::map<std::string, DWORD> volumeOfHostPath;    // block partitions by real path
    struct PartitionVolume {
        DWORD volume, disk, partition;
        ULONGLONG offset;
    };
    std::vector<PartitionVolume> partitionVolumes;    // each gets a volume name
    auto addVolumeDevice = [&](Tovra::Platform::NtDevice dev) {
        const DWORD k = nextVolume++;
        dev.name = u"\\Device\\HarddiskVolume" + number(k);
        auto object = makeObject(Kind::Device, u"HarddiskVolume" + number(k));
        object->device = dev;
        add(device, object);
        return k;
    };

    for (const auto& disk : machine.physicalDrives()) {
        const std::u16string n = number(disk.number);
        const std::u16string diskDir = u"\\Device\\Harddisk" + n;
        auto dir = add(device, makeObject(Kind::Directory, u"Harddisk" + n));
        auto whole = makeObject(Kind::Device, u"DR" + n);
        whole->device.name = diskDir + u"\\DR" + n;
        whole->device.hostPath = disk.hostPath;
        add(dir, whole);
        addLink(dir, u"Partition0", whole->device.name);
        addLink(global, u"PhysicalDrive" + n, whole->device.name);
        addLink(arcName, u"multi(0)disk(0)rdisk(" + n + u")", diskDir + u"\\Partition0");

        struct stat st {};
        const bool block = ::stat(disk.hostPath.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
        for (const Partition& p : block ? blockPartitions(disk.hostPath) : imagePartitions(disk.hostPath)) {
            Tovra::Platform::NtDevice dev;
            dev.hostPath = p.hostPath;
            if (p.hostPath.empty()) {
                dev.containerPath = disk.hostPath;
                dev.offset = p.offset;
                dev.length = p.length;
            }
            const DWORD k = addVolumeDevice(dev);
            if (!p.hostPath.empty())
                volumeOfHostPath[realPath(p.hostPath)] = k;
            partitionVolumes.push_back({k, disk.number, p.number, p.offset});
            const std::u16string m = number(p.number);
            const std::u16string volumeName = u"\\Device\\HarddiskVolume" + number(k);
            addLink(dir, u"Partition" + m, volumeName);
            addLink(global, u"Harddisk" + n + u"Partition" + m, volumeName);
            addLink(arcName, u"multi(0)disk(0)rdisk(" + n + u")partition(" + m + u")", diskDir + u"\\Partition" + m);
        }
    }

    for (const auto& volume : machine.volumes()) {
        DWORD k = 0;
        if (!volume.device.empty()) {
            auto it = volumeOfHostPath.find(realPath(volume.device));
            if (it != volumeOfHostPath.end())
                k = it->second;
        }
        if (k == 0) {
            Tovra::Platform::NtDevice dev;
            dev.hostPath = volume.device;
            k = addVolumeDevice(dev);
        }
        const std::u16string target = u"\\Device\\HarddiskVolume" + number(k);
        if (volume.letter != 0)
            addLink(global, std::u16string(1, static_cast<char16_t>(volume.letter)) + u":", target);
        const std::string guid = Tovra::Platform::guidToText(volume.guid);
        addLink(global, u"Volume" + u16(guid), target);
        partitionVolumes.erase(std::remove_if(partitionVolumes.begin(), partitionVolumes.end(),
                                              [&](const PartitionVolume& v) { return v.volume == k; }),
                               partitionVolumes.end());
    }
    // As the mount manager does, every other partition gets a volume name
    // of its own, stable for its disk, number and start.
    for (const PartitionVolume& v : partitionVolumes) {
        GUID guid{};
        guid.Data1 = 0x7072746Eu;
        guid.Data2 = static_cast<WORD>(v.disk);
        guid.Data3 = static_cast<WORD>(v.partition);
        for (int i = 0; i < 8; ++i)
            guid.Data4[i] = static_cast<BYTE>(v.offset >> (8 * i));
        addLink(global, u"Volume" + u16(Tovra::Platform::guidToText(guid)),
                u"\\Device\\HarddiskVolume" + number(v.volume));
    }

    auto addNumbered = [&](const std::vector<Tovra::Platform::NumberedDevice>& list, const std::u16string& base) {
        for (const auto& item : list) {
            auto object = makeObject(Kind::Device, base + number(item.number));
            object->device.name = u"\\Device\\" + object->name;
            object->device.hostPath = item.hostPath;
            add(device, object);
            addLink(global, object->name, object->device.name);
        }
    };
    addNumbered(machine.opticalDrives(), u"CdRom");
    addNumbered(machine.tapeDrives(), u"Tape");
    return root;
}

struct Handle {
    std::shared_ptr<Object> object;
};

struct State {
    std::recursive_mutex mutex;
    Namespace ns;
    std::map<std::uintptr_t, Handle> handles;
    std::uintptr_t nextHandle = 0x1000;
};

State& state()
{
    static State* instance = new State;
    return *instance;
}

// The namespace of the current machine, built again when the machine changed.
std::shared_ptr<Object> rootLocked(State& s)
{
    std::shared_ptr<const Machine> machine;
    try {
        machine = Machine::current();
    } catch (...) {
        machine.reset();
    }
    const std::uint64_t generation = Tovra::Platform::detail::diskLayoutGeneration();
    if (!s.ns.root || s.ns.machine != machine || s.ns.layoutGeneration != generation) {
        s.ns.machine = machine;
        s.ns.layoutGeneration = generation;
        s.ns.root = build(machine ? *machine : Machine());
    }
    return s.ns.root;
}

std::shared_ptr<Object> child(const Object& directory, std::u16string_view name, bool caseInsensitive)
{
    for (const auto& c : directory.children)
        if (sameName(c->name, name, caseInsensitive))
            return c;
    return nullptr;
}

std::u16string fullName(const Object& object)
{
    std::u16string name;
    const Object* o = &object;
    std::shared_ptr<Object> hold;
    while (true) {
        hold = o->parent.lock();
        if (!hold)
            break;
        name = u"\\" + o->name + name;
        o = hold.get();
    }
    return name.empty() ? u"\\" : name;
}

// Walks a path from a directory; links met before the last component are
// followed. An empty component list gives the start directory.
NTSTATUS lookup(State& s, std::shared_ptr<Object> start, std::u16string_view path, bool caseInsensitive,
                std::shared_ptr<Object>& found, int depth = 0)
{
    if (depth > 32)
        return STATUS_REPARSE_POINT_NOT_RESOLVED;
    std::shared_ptr<Object> current = std::move(start);
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find(u'\\', pos);
        if (end == std::u16string_view::npos)
            end = path.size();
        std::u16string_view component = path.substr(pos, end - pos);
        const bool last = end >= path.size();
        pos = end + 1;
        if (component.empty())
            return STATUS_OBJECT_NAME_INVALID;
        if (current->kind != Kind::Directory)
            return STATUS_OBJECT_PATH_NOT_FOUND;
        std::shared_ptr<Object> next;
        if (current == s.ns.root && sameName(component, u"??", true))
            next = child(*current, u"GLOBAL??", true);
        else
            next = child(*current, component, caseInsensitive);
        if (!next)
            return last ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_OBJECT_PATH_NOT_FOUND;
        if (!last && next->kind == Kind::Link) {
            std::u16string rest = next->target;
            rest += u'\\';
            rest += path.substr(pos);
            if (rest.empty() || rest[0] != u'\\')
                return STATUS_OBJECT_PATH_NOT_FOUND;
            return lookup(s, s.ns.root, std::u16string_view(rest).substr(1), caseInsensitive, found, depth + 1);
        }
        current = next;
    }
    found = current;
    return STATUS_SUCCESS;
}

std::shared_ptr<Object> objectOf(State& s, HANDLE handle)
{
    auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == s.handles.end() ? nullptr : it->second.object;
}

HANDLE newHandle(State& s, std::shared_ptr<Object> object)
{
    ++object->handleCount;
    const std::uintptr_t value = s.nextHandle;
    s.nextHandle += 4;
    s.handles[value] = Handle{std::move(object)};
    return reinterpret_cast<HANDLE>(value);
}

std::u16string_view view(const UNICODE_STRING* text)
{
    if (text == nullptr || text->Buffer == nullptr)
        return {};
    return std::u16string_view(text->Buffer, text->Length / 2);
}

// Finds the object the attributes name.
NTSTATUS resolveAttributes(State& s, const OBJECT_ATTRIBUTES* attributes, std::shared_ptr<Object>& found)
{
    if (attributes == nullptr || attributes->ObjectName == nullptr)
        return STATUS_INVALID_PARAMETER;
    const std::shared_ptr<Object> root = rootLocked(s);
    const std::u16string_view name = view(attributes->ObjectName);
    const bool caseInsensitive = (attributes->Attributes & OBJ_CASE_INSENSITIVE) != 0;
    if (attributes->RootDirectory != nullptr) {
        std::shared_ptr<Object> start = objectOf(s, attributes->RootDirectory);
        if (!start)
            return STATUS_INVALID_HANDLE;
        if (start->kind != Kind::Directory)
            return STATUS_OBJECT_TYPE_MISMATCH;
        if (!name.empty() && name[0] == u'\\')
            return STATUS_OBJECT_PATH_SYNTAX_BAD;
        return lookup(s, start, name, caseInsensitive, found);
    }
    if (name.empty() || name[0] != u'\\')
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    return lookup(s, root, name.substr(1), caseInsensitive, found);
}

NTSTATUS openTyped(HANDLE* handle, OBJECT_ATTRIBUTES* attributes, Kind kind)
{
    if (handle == nullptr)
        return STATUS_INVALID_PARAMETER;
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::shared_ptr<Object> found;
    const NTSTATUS status = resolveAttributes(s, attributes, found);
    if (!NT_SUCCESS(status))
        return status;
    if (found->kind != kind)
        return STATUS_OBJECT_TYPE_MISMATCH;
    *handle = newHandle(s, found);
    return STATUS_SUCCESS;
}

void removeFromParent(const std::shared_ptr<Object>& object)
{
    if (auto parent = object->parent.lock()) {
        auto& list = parent->children;
        list.erase(std::remove(list.begin(), list.end(), object), list.end());
    }
    object->parent.reset();
}

NTSTATUS StandInNtClose(HANDLE handle)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == s.handles.end())
        return STATUS_INVALID_HANDLE;
    std::shared_ptr<Object> object = it->second.object;
    s.handles.erase(it);
    if (--object->handleCount == 0 && object->temporary)
        removeFromParent(object);
    return STATUS_SUCCESS;
}

NTSTATUS StandInNtOpenDirectoryObject(HANDLE* handle, ACCESS_MASK, OBJECT_ATTRIBUTES* attributes)
{
    return openTyped(handle, attributes, Kind::Directory);
}

NTSTATUS StandInNtOpenSymbolicLinkObject(HANDLE* handle, ACCESS_MASK, OBJECT_ATTRIBUTES* attributes)
{
    return openTyped(handle, attributes, Kind::Link);
}

NTSTATUS StandInNtCreateSymbolicLinkObject(HANDLE* handle, ACCESS_MASK, OBJECT_ATTRIBUTES* attributes,
                                           UNICODE_STRING* target)
{
    if (handle == nullptr || attributes == nullptr || attributes->ObjectName == nullptr || target == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (attributes->Attributes & OBJ_PERMANENT)
        return STATUS_PRIVILEGE_NOT_HELD;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const std::shared_ptr<Object> root = rootLocked(s);
    std::u16string_view name = view(attributes->ObjectName);
    std::shared_ptr<Object> directory;
    if (attributes->RootDirectory != nullptr) {
        directory = objectOf(s, attributes->RootDirectory);
        if (!directory)
            return STATUS_INVALID_HANDLE;
        if (directory->kind != Kind::Directory)
            return STATUS_OBJECT_TYPE_MISMATCH;
    } else {
        if (name.empty() || name[0] != u'\\')
            return STATUS_OBJECT_PATH_SYNTAX_BAD;
        const std::size_t slash = name.find_last_of(u'\\');
        const NTSTATUS status = lookup(s, root, name.substr(1, slash == 0 ? 0 : slash - 1),
                                       (attributes->Attributes & OBJ_CASE_INSENSITIVE) != 0, directory);
        if (!NT_SUCCESS(status))
            return status == STATUS_OBJECT_NAME_NOT_FOUND ? STATUS_OBJECT_PATH_NOT_FOUND : status;
        if (directory->kind != Kind::Directory)
            return STATUS_OBJECT_TYPE_MISMATCH;
        name = name.substr(slash + 1);
    }
    if (name.empty() || name.find(u'\\') != std::u16string_view::npos)
        return STATUS_OBJECT_NAME_INVALID;
    // Only the DOS device directory takes links from a program.
    if (directory != child(*root, u"GLOBAL??", true))
        return STATUS_ACCESS_DENIED;
    if (child(*directory, name, true))
        return STATUS_OBJECT_NAME_COLLISION;
    auto link = addLink(directory, std::u16string(name), std::u16string(view(target)));
    link->temporary = true;
    *handle = newHandle(s, link);
    return STATUS_SUCCESS;
}

NTSTATUS StandInNtMakeTemporaryObject(HANDLE handle)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::shared_ptr<Object> object = objectOf(s, handle);
    if (!object)
        return STATUS_INVALID_HANDLE;
    object->temporary = true;
    return STATUS_SUCCESS;
}

NTSTATUS StandInNtQueryDirectoryObject(HANDLE handle, void* buffer, ULONG length, BOOLEAN singleEntry,
                                       BOOLEAN restart, ULONG* context, ULONG* returnLength)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::shared_ptr<Object> directory = objectOf(s, handle);
    if (!directory)
        return STATUS_INVALID_HANDLE;
    if (directory->kind != Kind::Directory)
        return STATUS_OBJECT_TYPE_MISMATCH;
    if (context == nullptr || (buffer == nullptr && length != 0))
        return STATUS_INVALID_PARAMETER;
    ULONG index = restart ? 0 : *context;
    const auto& entries = directory->children;
    if (index >= entries.size()) {
        if (returnLength)
            *returnLength = 0;
        return STATUS_NO_MORE_ENTRIES;
    }
    // Entries first, then a zeroed entry, then the strings.
    auto sizeFor = [&](std::size_t first, std::size_t count) {
        std::size_t bytes = (count + 1) * sizeof(OBJECT_DIRECTORY_INFORMATION);
        for (std::size_t i = first; i < first + count; ++i)
            bytes += (entries[i]->name.size() + 1) * 2 + (std::char_traits<char16_t>::length(typeName(entries[i]->kind)) + 1) * 2;
        return bytes;
    };
    std::size_t count = 0;
    const std::size_t limit = singleEntry ? 1 : entries.size() - index;
    while (count < limit && sizeFor(index, count + 1) <= length)
        ++count;
    if (count == 0) {
        if (returnLength)
            *returnLength = static_cast<ULONG>(sizeFor(index, 1));
        return STATUS_BUFFER_TOO_SMALL;
    }
    auto* info = static_cast<OBJECT_DIRECTORY_INFORMATION*>(buffer);
    auto* text = reinterpret_cast<char16_t*>(info + count + 1);
    auto put = [&](UNICODE_STRING& out, std::u16string_view value) {
        out.Buffer = text;
        out.Length = static_cast<USHORT>(value.size() * 2);
        out.MaximumLength = static_cast<USHORT>(out.Length + 2);
        std::copy(value.begin(), value.end(), text);
        text += value.size();
        *text++ = 0;
    };
    for (std::size_t i = 0; i < count; ++i) {
        put(info[i].Name, entries[index + i]->name);
        put(info[i].TypeName, typeName(entries[index + i]->kind));
    }
    std::memset(&info[count], 0, sizeof(OBJECT_DIRECTORY_INFORMATION));
    *context = static_cast<ULONG>(index + count);
    if (returnLength)
        *returnLength = static_cast<ULONG>(sizeFor(index, count));
    return (!singleEntry && index + count < entries.size()) ? STATUS_MORE_ENTRIES : STATUS_SUCCESS;
}

NTSTATUS StandInNtQuerySymbolicLinkObject(HANDLE handle, UNICODE_STRING* target, ULONG* returnedLength)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::shared_ptr<Object> link = objectOf(s, handle);
    if (!link)
        return STATUS_INVALID_HANDLE;
    if (link->kind != Kind::Link)
        return STATUS_OBJECT_TYPE_MISMATCH;
    if (target == nullptr)
        return STATUS_INVALID_PARAMETER;
    const std::size_t bytes = link->target.size() * 2;
    if (bytes > target->MaximumLength || target->Buffer == nullptr) {
        if (returnedLength)
            *returnedLength = static_cast<ULONG>(bytes);
        return STATUS_BUFFER_TOO_SMALL;
    }
    std::copy(link->target.begin(), link->target.end(), target->Buffer);
    if (bytes + 2 <= target->MaximumLength)
        target->Buffer[link->target.size()] = 0;
    target->Length = static_cast<USHORT>(bytes);
    if (returnedLength)
        *returnedLength = static_cast<ULONG>(bytes);
    return STATUS_SUCCESS;
}

NTSTATUS StandInNtQueryObject(HANDLE handle, OBJECT_INFORMATION_CLASS infoClass, void* buffer, ULONG length,
                              ULONG* returnLength)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::shared_ptr<Object> object = objectOf(s, handle);
    if (!object)
        return STATUS_INVALID_HANDLE;
    std::u16string text;
    std::size_t head = 0;
    if (infoClass == ObjectTypeInformation) {
        text = typeName(object->kind);
        head = sizeof(PUBLIC_OBJECT_TYPE_INFORMATION);
    } else if (infoClass == ObjectNameInformation) {
        text = fullName(*object);
        head = sizeof(OBJECT_NAME_INFORMATION);
    } else
        return STATUS_NOT_IMPLEMENTED;
    const std::size_t needed = head + (text.size() + 1) * 2;
    if (returnLength)
        *returnLength = static_cast<ULONG>(needed);
    if (buffer == nullptr || length < needed)
        return STATUS_INFO_LENGTH_MISMATCH;
    std::memset(buffer, 0, head);
    auto* out = static_cast<UNICODE_STRING*>(buffer);   // both records begin with the name
    auto* chars = reinterpret_cast<char16_t*>(static_cast<unsigned char*>(buffer) + head);
    std::copy(text.begin(), text.end(), chars);
    chars[text.size()] = 0;
    out->Buffer = chars;
    out->Length = static_cast<USHORT>(text.size() * 2);
    out->MaximumLength = static_cast<USHORT>(out->Length + 2);
    return STATUS_SUCCESS;
}

NTSTATUS StandInNtShutdownSystem(SHUTDOWN_ACTION)
{
    return STATUS_PRIVILEGE_NOT_HELD;
}

NTSTATUS StandInNtCancelIoFile(HANDLE, IO_STATUS_BLOCK*) { return STATUS_NOT_IMPLEMENTED; }
NTSTATUS StandInNtDeviceIoControlFile(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, ULONG, void*, ULONG, void*, ULONG)
{
    return STATUS_NOT_IMPLEMENTED;
}
NTSTATUS StandInNtOpenFile(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*, ULONG, ULONG)
{
    return STATUS_NOT_IMPLEMENTED;
}
NTSTATUS StandInNtReadFile(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, void*, ULONG, LARGE_INTEGER*, ULONG*)
{
    return STATUS_NOT_IMPLEMENTED;
}
NTSTATUS StandInNtWaitForSingleObject(HANDLE, BOOLEAN, LARGE_INTEGER*) { return STATUS_NOT_IMPLEMENTED; }
NTSTATUS StandInNtWriteFile(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, const void*, ULONG, LARGE_INTEGER*, ULONG*)
{
    return STATUS_NOT_IMPLEMENTED;
}
NTSTATUS StandInNtOpenSection(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*) { return STATUS_NOT_IMPLEMENTED; }
NTSTATUS StandInNtMapViewOfSection(HANDLE, HANDLE, void**, ULONG_PTR, SIZE_T, LARGE_INTEGER*, SIZE_T*, DWORD, ULONG,
                                   ULONG)
{
    return STATUS_NOT_IMPLEMENTED;
}
NTSTATUS StandInNtUnmapViewOfSection(HANDLE, void*) { return STATUS_NOT_IMPLEMENTED; }
NTSTATUS StandInNtFsControlFile(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, ULONG, void*, ULONG, void*, ULONG)
{
    return STATUS_NOT_IMPLEMENTED;
}

void StandInRtlInitUnicodeString(UNICODE_STRING* out, PCWSTR source)
{
    if (out == nullptr)
        return;
    out->Buffer = const_cast<PWSTR>(source);
    if (source == nullptr) {
        out->Length = out->MaximumLength = 0;
        return;
    }
    const std::size_t chars = std::min<std::size_t>(std::char_traits<char16_t>::length(source), 0x7FFE);
    out->Length = static_cast<USHORT>(chars * 2);
    out->MaximumLength = static_cast<USHORT>(out->Length + 2);
}

BOOLEAN StandInRtlEqualUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b, BOOLEAN caseInsensitive)
{
    return sameName(view(a), view(b), caseInsensitive != 0) ? 1 : 0;
}

void StandInRtlFreeUnicodeString(UNICODE_STRING* text)
{
    if (text == nullptr)
        return;
    delete[] text->Buffer;
    text->Buffer = nullptr;
    text->Length = text->MaximumLength = 0;
}

NTSTATUS StandInRtlStringFromGUID(const GUID& guid, UNICODE_STRING* out)
{
    if (out == nullptr)
        return STATUS_INVALID_PARAMETER;
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    const std::size_t chars = std::strlen(text);
    out->Buffer = new WCHAR[chars + 1];
    for (std::size_t i = 0; i <= chars; ++i)
        out->Buffer[i] = static_cast<unsigned char>(text[i]);
    out->Length = static_cast<USHORT>(chars * 2);
    out->MaximumLength = static_cast<USHORT>(out->Length + 2);
    return STATUS_SUCCESS;
}

template <class F>
FARPROC proc(F function)
{
    return reinterpret_cast<FARPROC>(function);
}

} // namespace

namespace Tovra::Platform {

LibraryExports ntdllExports()
{
    LibraryExports e;
    e.byName = {
        {"NtCancelIoFile", proc(&StandInNtCancelIoFile)},
        {"NtClose", proc(&StandInNtClose)},
        {"NtCreateSymbolicLinkObject", proc(&StandInNtCreateSymbolicLinkObject)},
        {"NtDeviceIoControlFile", proc(&StandInNtDeviceIoControlFile)},
        {"NtOpenDirectoryObject", proc(&StandInNtOpenDirectoryObject)},
        {"NtOpenFile", proc(&StandInNtOpenFile)},
        {"NtOpenSymbolicLinkObject", proc(&StandInNtOpenSymbolicLinkObject)},
        {"NtMakeTemporaryObject", proc(&StandInNtMakeTemporaryObject)},
        {"NtQueryDirectoryObject", proc(&StandInNtQueryDirectoryObject)},
        {"NtQueryObject", proc(&StandInNtQueryObject)},
        {"NtQuerySymbolicLinkObject", proc(&StandInNtQuerySymbolicLinkObject)},
        {"NtReadFile", proc(&StandInNtReadFile)},
        {"NtShutdownSystem", proc(&StandInNtShutdownSystem)},
        {"NtWaitForSingleObject", proc(&StandInNtWaitForSingleObject)},
        {"NtWriteFile", proc(&StandInNtWriteFile)},
        {"RtlEqualUnicodeString", proc(&StandInRtlEqualUnicodeString)},
        {"RtlInitUnicodeString", proc(&StandInRtlInitUnicodeString)},
        {"RtlFreeUnicodeString", proc(&StandInRtlFreeUnicodeString)},
        {"RtlStringFromGUID", proc(&StandInRtlStringFromGUID)},
        {"NtOpenSection", proc(&StandInNtOpenSection)},
        {"NtMapViewOfSection", proc(&StandInNtMapViewOfSection)},
        {"NtUnmapViewOfSection", proc(&StandInNtUnmapViewOfSection)},
        {"NtFsControlFile", proc(&StandInNtFsControlFile)},
    };
    // Texts of the statuses the stand-in itself reports.
    e.messages = {
        {0xC0000002u, "The requested operation is not implemented.\r\n"},
        {0xC0000005u, "The memory at an address could not be accessed.\r\n"},
        {0xC0000008u, "An invalid handle was specified.\r\n"},
        {0xC000000Du, "An invalid parameter was passed to a service or function.\r\n"},
        {0xC0000022u, "{Access Denied}\r\nThe process has not been granted access to the object.\r\n"},
        {0xC0000023u, "{Buffer Too Small}\r\nThe buffer is too small to contain the entry.\r\n"},
        {0xC0000024u, "{Wrong Type}\r\nThe object is not of the type the request needs.\r\n"},
        {0xC0000034u, "Object Name not found.\r\n"},
        {0xC0000035u, "Object Name already exists.\r\n"},
        {0xC000003Au, "{Path Not Found}\r\nThe path does not exist.\r\n"},
        {0xC0000061u, "A required privilege is not held by the client.\r\n"},
        {0xC0000135u, "{Unable To Locate Component}\r\nA library the program needs was not found.\r\n"},
    };
    return e;
}

std::optional<NtDevice> resolveNtDevice(std::u16string_view name)
{
    std::u16string path(name);
    if (path.rfind(u"\\\\.\\", 0) == 0 || path.rfind(u"\\\\?\\", 0) == 0)
        path = u"\\??\\" + path.substr(4);
    State& s = state();
    std::lock_guard lock(s.mutex);
    const std::shared_ptr<Object> root = rootLocked(s);
    if (path.empty() || path[0] != u'\\')
        return std::nullopt;
    std::shared_ptr<Object> found;
    if (!NT_SUCCESS(lookup(s, root, std::u16string_view(path).substr(1), true, found)))
        return std::nullopt;
    for (int depth = 0; found && found->kind == Kind::Link && depth < 32; ++depth) {
        const std::u16string target = found->target;
        if (target.empty() || target[0] != u'\\' ||
            !NT_SUCCESS(lookup(s, root, std::u16string_view(target).substr(1), true, found)))
            return std::nullopt;
    }
    if (!found || found->kind != Kind::Device)
        return std::nullopt;
    NtDevice device = found->device;
    if (device.name.empty())
        device.name = fullName(*found);
    return device;
}

void rebuildNtNamespace()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.ns.root.reset();
    rootLocked(s);
}

}
