#include "Filesystem/Host/Win32HostFiles.h"

#include "Core/Exception.h"
#include "Core/ExtLib/FileError.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/HostFiles.h"
#include "Platform/Library.h"
#include "Platform/ShellLink.h"
#include "Platform/VolumeInformation.h"
#include "Win32/ErrorModeSetter.h"
#include "Win32/Handle.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSourceFile = "Filesystem/Win32LfoFilesystem";
constexpr std::uint32_t kErrorModeBits = 0x8001;
constexpr std::size_t kFirstBufferSize = 100;

bool isBackslash(char16_t c)
{
    return c == u'\\';
}

} // namespace

void throwFileOpenError(const std::u16string& path, std::uint32_t error, int line)
{
    throw ExtLib::XFileOpenError(Core::SourceLocation(kSourceFile, line), path,
                                 std::make_shared<Core::ErrorWin32>(error));
}

void throwFileIoError(const std::u16string& name, std::uint32_t error, int line)
{
    throw ExtLib::XFileIoError(Core::SourceLocation(kSourceFile, line), name,
                               std::make_shared<Core::ErrorWin32>(error));
}

std::u16string makeHostPath(const std::u16string& rootPath, const PathComponents& path)
{
    std::u16string result = rootPath;
    bool first = true;
    for (const auto& component : path) {
        if (!first)
            result.push_back(u'\\');
        result += component;
        first = false;
    }
    return result;
}

std::u16string appendStreamName(const std::u16string& hostPath, const StreamId& id)
{
    if (id.type == StreamId::kData && id.name.empty())
        return hostPath;
    return hostPath + u":" + id.name;
}

bool getFullPathName(const std::u16string& path, std::u16string& root, std::u16string& rest)
{
    if (path.size() >= 2 && !(isBackslash(path[0]) && isBackslash(path[1]))) {
        const PathComponents components = splitPath(path);
        if (!components.empty() && components[0].size() > 2 && components[0].back() == u':')
            return false;
    }
    std::u16string buffer(kFirstBufferSize, u'\0');
    DWORD answer = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (answer == 0)
        return false;
    if (answer >= buffer.size()) {
        buffer.assign(answer + 1, u'\0');
        answer = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (answer == 0 || answer >= buffer.size())
            return false;
    }
    const std::u16string full = buffer.substr(0, answer);
    if (full.size() >= 4 && full.compare(0, 4, u"\\\\?\\") == 0)
        return false;
    if (full.size() >= 2 && isBackslash(full[0]) && isBackslash(full[1])) {
        const auto server = full.find(u'\\', 2);
        if (server == std::u16string::npos || server + 1 >= full.size())
            return false;
        const auto share = full.find(u'\\', server + 1);
        if (share == std::u16string::npos)
            return false;
        root = full.substr(0, share + 1);
        rest = full.substr(share + 1);
        return true;
    }
    if (full.size() < 3 || full[1] != u':' || full[2] != u'\\')
        return false;
    root = full.substr(0, 3);
    rest = full.substr(3);
    return true;
}

Win32FilesystemKind determineFilesystemType(const std::u16string& rootPath)
{
    WCHAR volumeName[260] = {};
    WCHAR fileSystemName[260] = {};
    if (!GetVolumeInformationW(rootPath.c_str(), volumeName, 260, nullptr, nullptr, nullptr, fileSystemName, 260))
        return Win32FilesystemKind::Other;
    const std::u16string name(fileSystemName);
    if (name == u"NTFS")
        return Win32FilesystemKind::Ntfs;
    if (name.compare(0, 3, u"FAT") == 0)
        return Win32FilesystemKind::Fat;
    return Win32FilesystemKind::Other;
}

std::uint32_t getFileAttributes(const std::u16string& path)
{
    Win32::ErrorModeSetter errorMode(kErrorModeBits, kErrorModeBits);
    return GetFileAttributesW(path.c_str());
}

std::uint64_t getFileInformation(const std::u16string& path, BY_HANDLE_FILE_INFORMATION* info)
{
    Win32::Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.isValid())
        return 0;
    BY_HANDLE_FILE_INFORMATION record{};
    if (!GetFileInformationByHandle(file.get(), &record))
        return 0;
    if (info != nullptr)
        *info = record;
    const std::uint64_t index = (static_cast<std::uint64_t>(record.nFileIndexHigh) << 32) | record.nFileIndexLow;
    return index & 0xFFFFFFFFFFFFull;
}

std::uint32_t getNumberOfLinks(const std::u16string& path)
{
    BY_HANDLE_FILE_INFORMATION record{};
    getFileInformation(path, &record);
    return record.nNumberOfLinks;
}

bool isExecutableFile(const std::u16string& path)
{
    DWORD type = 0;
    return GetBinaryTypeW(path.c_str(), &type) != FALSE;
}

bool createHardLinkByPath(const std::u16string& newPath, const std::u16string& existingPath)
{
    using CreateHardLink = BOOL (*)(LPCWSTR, LPCWSTR, SECURITY_ATTRIBUTES*);
    HMODULE kernel = GetModuleHandleA("Kernel32.dll");
    if (kernel == nullptr)
        return false;
    auto function = reinterpret_cast<CreateHardLink>(GetProcAddress(kernel, "CreateHardLinkW"));
    if (function == nullptr)
        return false;
    return function(newPath.c_str(), existingPath.c_str(), nullptr) != FALSE;
}

bool createShellLink(const std::u16string& linkPath, const std::u16string& targetPath,
                     const std::u16string& arguments)
{
    if (FAILED(CoInitialize(nullptr)))
        return false;
    bool saved = false;
    IUnknown* unknown = nullptr;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown))) &&
        unknown != nullptr) {
        OleRun(unknown);
        unknown->QueryInterface(IID_IShellLinkW, reinterpret_cast<void**>(&link));
        unknown->Release();
        if (link != nullptr && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            file != nullptr) {
            saved = SUCCEEDED(link->SetPath(targetPath.c_str())) && SUCCEEDED(link->SetArguments(arguments.c_str())) &&
                    SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
        }
    }
    if (file != nullptr)
        file->Release();
    if (link != nullptr)
        link->Release();
    CoUninitialize();
    return saved;
}

void createDirectoryOrThrow(const std::u16string& path)
{
    if (!CreateDirectoryW(path.c_str(), nullptr))
        throwFileOpenError(path, GetLastError(), __LINE__);
}

void deleteFileOrThrow(const std::u16string& path)
{
    if (!DeleteFileW(path.c_str()))
        throwFileOpenError(path, GetLastError(), __LINE__);
}

void removeDirectoryOrThrow(const std::u16string& path)
{
    if (!RemoveDirectoryW(path.c_str()))
        throwFileOpenError(path, GetLastError(), __LINE__);
}

void moveFileOrThrow(const std::u16string& oldPath, const std::u16string& newPath)
{
    if (!MoveFileW(oldPath.c_str(), newPath.c_str()))
        throwFileOpenError(oldPath, GetLastError(), __LINE__);
}

} // namespace Tovra::Filesystem
