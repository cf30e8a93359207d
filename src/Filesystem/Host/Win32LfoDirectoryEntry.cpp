#include "Filesystem/Host/Win32LfoDirectoryEntry.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "Filesystem/Host/Win32LfoDirectoryIterator.h"
#include "Filesystem/Host/Win32LfoNonRootDirectoryEntry.h"
#include "Filesystem/Host/Win32LfoStream.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Proxy/UnifiedLfoDirectoryEntry.h"
#include "Filesystem/Status/ErrorFilesystemError.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/HostFiles.h"
#include "Win32/Handle.h"

#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "Win32LfoDirectoryEntry";
constexpr DWORD kSecurityInformation = 0xF000000F;
constexpr std::size_t kStreamHeaderSize = 20;
constexpr DWORD kBackupData = 1;
constexpr DWORD kBackupAlternateData = 4;

} // namespace

Win32LfoDirectoryEntry::~Win32LfoDirectoryEntry() = default;

std::u16string streamNameFromBackupName(const std::u16string& backupName)
{
    if (backupName.size() < 7)
        return backupName.size() > 1 ? backupName.substr(1) : std::u16string();
    return backupName.substr(1, backupName.size() - 7);
}

std::u16string Win32LfoDirectoryEntry::hostPathOf(const std::shared_ptr<LfoDirectoryEntry>& entry)
{
    if (auto* own = dynamic_cast<Win32LfoDirectoryEntry*>(entry.get()))
        return own->getHostPath();
    if (auto* proxy = dynamic_cast<UnifiedLfoDirectoryEntry*>(entry.get()))
        return hostPathOf(proxy->getInner());
    return {};
}

std::uint64_t Win32LfoDirectoryEntry::getId()
{
    return getFileInformation(getHostPath(), nullptr);
}

std::uint32_t Win32LfoDirectoryEntry::getNumberOfHardLinks()
{
    return isFile() ? getNumberOfLinks(getHostPath()) : 1;
}

bool Win32LfoDirectoryEntry::isExecutable()
{
    return isExecutableFile(getHostPath());
}

void Win32LfoDirectoryEntry::setExecutable(bool value)
{
    if (value == isExecutable())
        return;
    throw ExtLib::XFileIoError(Core::SourceLocation("Filesystem/Win32LfoDirectoryEntry", __LINE__), getName(),
                               std::make_shared<ErrorFilesystemError>(FilesystemStatus(FilesystemStatus::fsNotSupported)));
}

void Win32LfoDirectoryEntry::setAttributeBits(std::uint32_t mask, std::uint32_t bits)
{
    Core::TraceScope scope(kClassName, "setAttributeBits");
    const std::u16string path = getHostPath();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throwFileIoError(getName(), GetLastError(), __LINE__);
    const std::uint32_t updated = bits | (attributes & ~mask);
    if (!SetFileAttributesW(path.c_str(), updated))
        throwFileIoError(getName(), GetLastError(), __LINE__);
    setCachedAttributes(updated);
}

bool Win32LfoDirectoryEntry::getSecurityDescriptor(std::vector<std::uint8_t>& descriptor)
{
    const std::u16string path = getHostPath();
    DWORD needed = 0;
    GetFileSecurityW(path.c_str(), kSecurityInformation, nullptr, 0, &needed);
    if (needed == 0)
        return false;
    std::vector<std::uint8_t> block(needed);
    DWORD second = 0;
    if (!GetFileSecurityW(path.c_str(), kSecurityInformation, block.data(), needed, &second))
        return false;
    descriptor = std::move(block);
    return true;
}

bool Win32LfoDirectoryEntry::setSecurityDescriptor(const std::vector<std::uint8_t>& descriptor)
{
    std::vector<std::uint8_t> block(descriptor);
    return SetFileSecurityW(getHostPath().c_str(), kSecurityInformation, block.data()) != FALSE;
}

LfoDirectoryIteratorRef Win32LfoDirectoryEntry::getIterator(const std::u16string& pattern)
{
    if (isFile())
        return {};
    return Win32LfoDirectoryIterator::make(getChildPathPrefix(), pattern, mKind);
}

std::shared_ptr<LfoDirectoryEntry> Win32LfoDirectoryEntry::find(const std::u16string& name)
{
    auto iterator = Win32LfoDirectoryIterator::make(getChildPathPrefix(), name, mKind);
    if (iterator->atEnd())
        return {};
    return iterator->get();
}

const std::vector<StreamId>& Win32LfoDirectoryEntry::streams()
{
    if (!mStreams)
        detectStreams();
    return *mStreams;
}

void Win32LfoDirectoryEntry::detectStreams()
{
    Core::TraceScope scope(kClassName, "detectStreams");
    auto list = std::make_shared<std::vector<StreamId>>();
    mStreams = list;
    const bool file = isFile();
    if (file)
        list->push_back(StreamId(StreamId::kData));
    Win32::Handle handle(CreateFileW(getHostPath().c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.isValid())
        return;
    LPVOID context = nullptr;
    for (;;) {
        BYTE header[kStreamHeaderSize] = {};
        DWORD got = 0;
        if (!BackupRead(handle.get(), header, kStreamHeaderSize, &got, FALSE, FALSE, &context) || got == 0)
            break;
        if (got < kStreamHeaderSize)
            throwFileIoError(getName(), GetLastError(), __LINE__);
        const DWORD streamId = Core::loadLittleEndian32(header);
        const std::uint64_t size = Core::loadLittleEndian64(header + 8);
        const DWORD nameSize = Core::loadLittleEndian32(header + 16);
        if (streamId == kBackupData || streamId == kBackupAlternateData) {
            if (nameSize != 0) {
                // Sized by the record, so the longest NTFS stream name fits.
                std::u16string name(nameSize / 2, u'\0');
                DWORD nameGot = 0;
                if (!BackupRead(handle.get(), reinterpret_cast<BYTE*>(name.data()), nameSize, &nameGot, FALSE, FALSE,
                                &context) ||
                    nameGot != nameSize)
                    throwFileIoError(getName(), GetLastError(), __LINE__);
                list->push_back(StreamId(StreamId::kData, streamNameFromBackupName(name)));
            } else if (!file) {
                list->push_back(StreamId(StreamId::kData));
            }
        } else if (nameSize != 0) {
            DWORD low = 0, high = 0;
            if (!BackupSeek(handle.get(), nameSize, 0, &low, &high, &context) || low != nameSize || high != 0)
                throwFileIoError(getName(), GetLastError(), __LINE__);
        }
        if (size != 0) {
            DWORD low = 0, high = 0;
            if (!BackupSeek(handle.get(), static_cast<DWORD>(size), static_cast<DWORD>(size >> 32), &low, &high,
                            &context) ||
                ((static_cast<std::uint64_t>(high) << 32) | low) != size)
                throwFileIoError(getName(), GetLastError(), __LINE__);
        }
    }
    BYTE none = 0;
    DWORD ignored = 0;
    BackupRead(handle.get(), &none, 0, &ignored, TRUE, FALSE, &context);
}

bool Win32LfoDirectoryEntry::hasStream(const StreamId& id)
{
    if (mKind == Win32FilesystemKind::Ntfs) {
        for (const auto& stream : streams())
            if (stream == id)
                return true;
        return false;
    }
    return isFile() && id == StreamId(StreamId::kData);
}

std::uint32_t Win32LfoDirectoryEntry::getStreamCount()
{
    if (mKind == Win32FilesystemKind::Ntfs)
        return static_cast<std::uint32_t>(streams().size());
    return isFile() ? 1 : 0;
}

StreamId Win32LfoDirectoryEntry::getStreamIdByIndex(std::uint32_t index)
{
    if (mKind == Win32FilesystemKind::Ntfs)
        return streams().at(index);
    return StreamId(StreamId::kData);
}

LfoStreamRef Win32LfoDirectoryEntry::openStream(std::uint32_t index, int mode, int share, std::uint64_t flags)
{
    return openStream(getStreamIdByIndex(index), mode, share, flags);
}

LfoStreamRef Win32LfoDirectoryEntry::openStream(const StreamId& id, int mode, int share, std::uint64_t flags)
{
    Core::TraceScope scope(kClassName, "openStream");
    return Win32LfoStream::make(appendStreamName(getHostPath(), id), id.name, mode, share, flags, true);
}

void Win32LfoDirectoryEntry::deleteStream(const StreamId&)
{
    TOVRA_ASSERT(false);
}

bool Win32LfoDirectoryEntry::isSupportedStreamId(const StreamId& id)
{
    if (mKind == Win32FilesystemKind::Ntfs)
        return id.type == StreamId::kData;
    return id == StreamId(StreamId::kData) && isFile();
}

LfoStreamRef Win32LfoDirectoryEntry::openFile(const std::u16string& name, int mode, const StreamId& id, int share,
                                              std::uint64_t flags)
{
    Core::TraceScope scope(kClassName, "openFile");
    auto stream = Win32LfoStream::make(appendStreamName(getChildPathPrefix() + name, id), id.name, mode, share, flags,
                                       true);
    if (stream)
        detectStreams();
    return stream;
}

LfoStreamRef Win32LfoDirectoryEntry::openFileIfFound(const std::u16string& name, int mode, const StreamId& id,
                                                     int share, std::uint64_t flags)
{
    Core::TraceScope scope(kClassName, "openFileIfFound");
    return Win32LfoStream::make(appendStreamName(getChildPathPrefix() + name, id), id.name, mode, share,
                                flags | lfoIfFound, false);
}

std::shared_ptr<LfoDirectoryEntry> Win32LfoDirectoryEntry::createChildFile(const std::u16string& name, std::uint32_t)
{
    Core::TraceScope scope(kClassName, "createChildFile");
    const std::u16string path = getChildPathPrefix() + name;
    Win32LfoStream::make(path, {}, lfoWriteCreateNew, lfoShareNone, 0, true);
    return Win32LfoNonRootDirectoryEntry::make(path, true, mKind);
}

std::shared_ptr<LfoDirectoryEntry> Win32LfoDirectoryEntry::createChildDirectory(const std::u16string& name,
                                                                                std::uint32_t)
{
    Core::TraceScope scope(kClassName, "createChildDirectory");
    const std::u16string path = getChildPathPrefix() + name;
    createDirectoryOrThrow(path);
    return Win32LfoNonRootDirectoryEntry::make(path, true, mKind);
}

std::shared_ptr<LfoDirectoryEntry> Win32LfoDirectoryEntry::createHardLink(
    const std::u16string& name, const std::shared_ptr<LfoDirectoryEntry>& entry)
{
    Core::TraceScope scope(kClassName, "createHardLink");
    const std::u16string existing = hostPathOf(entry);
    const PathComponents components = splitPath(name);
    if (existing.empty() || components.empty())
        return {};
    const std::u16string link = getChildPathPrefix() + lastPathComponent(components);
    if (!createHardLinkByPath(link, existing))
        return {};
    return Win32LfoNonRootDirectoryEntry::make(link, true, mKind);
}

std::shared_ptr<LfoDirectoryEntry> Win32LfoDirectoryEntry::createHardLink(
    const std::u16string& name, const std::shared_ptr<LfoDirectoryEntry>& entry, const std::u16string&)
{
    return createHardLink(name, entry);
}

void Win32LfoDirectoryEntry::renameChild(const std::u16string& oldName, const std::u16string& newName)
{
    Core::TraceScope scope(kClassName, "renameChild");
    const std::u16string prefix = getChildPathPrefix();
    moveFileOrThrow(prefix + oldName, prefix + newName);
}

void Win32LfoDirectoryEntry::deleteChild(const std::u16string& name)
{
    Core::TraceScope scope(kClassName, "deleteChild");
    const std::u16string path = getChildPathPrefix() + name;
    auto child = Win32LfoNonRootDirectoryEntry::make(path, true, mKind);
    if (child->isDirectory())
        removeDirectoryOrThrow(path);
    else
        deleteFileOrThrow(path);
}

} // namespace Tovra::Filesystem
