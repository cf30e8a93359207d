#include "Platform/FindFile.h"

#include "Platform/Error.h"
#include "Platform/Handle.h"
#include "Platform/HostFiles.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class FindObject : public Tovra::Platform::KernelObject {
public:
    std::vector<WIN32_FIND_DATAW> entries;
    std::size_t next = 0;
};

char16_t foldCase(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    return c;
}

bool hasWildcard(std::u16string_view name)
{
    return name.find_first_of(u"*?") != std::u16string_view::npos;
}

bool describe(const std::string& hostPath, const std::u16string& name, WIN32_FIND_DATAW& data)
{
    struct stat st{};
    if (::lstat(hostPath.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        struct stat target{};
        if (::stat(hostPath.c_str(), &target) == 0)
            st = target;
    }
    if (name.size() >= MAX_PATH)
        return false;
    data = WIN32_FIND_DATAW{};
    data.dwFileAttributes = Tovra::Platform::hostFileAttributes(hostPath);
    if (data.dwFileAttributes == INVALID_FILE_ATTRIBUTES)
        return false;
    data.ftCreationTime = Tovra::Platform::fileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    data.ftLastAccessTime = Tovra::Platform::fileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data.ftLastWriteTime = Tovra::Platform::fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (!S_ISDIR(st.st_mode)) {
        data.nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
        data.nFileSizeLow = static_cast<DWORD>(st.st_size);
    }
    std::copy(name.begin(), name.end(), data.cFileName);
    return true;
}

HANDLE failHandle(DWORD code)
{
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

bool isSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

} // namespace

namespace Tovra::Platform {

bool matchesWildcard(std::u16string_view pattern, std::u16string_view name)
{
    if (pattern == u"*.*" || pattern == u"*")
        return true;
    std::size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    // "name.*" also finds "name".
    if (p + 2 == pattern.size() && pattern[p] == u'.' && pattern[p + 1] == u'*')
        return true;
    return p == pattern.size();
}

} // namespace Tovra::Platform

HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findData)
{
    if (fileName == nullptr || findData == nullptr)
        return failHandle(ERROR_INVALID_PARAMETER);
    const std::u16string text(fileName);
    std::size_t slash = text.size();
    while (slash > 0 && !isSeparator(text[slash - 1]))
        --slash;
    if (slash == 0 && text.size() >= 2 && text[1] == u':')
        slash = 2;
    const std::u16string directory = text.substr(0, slash);
    const std::u16string pattern = text.substr(slash);
    if (pattern.empty())
        return failHandle(ERROR_FILE_NOT_FOUND);

    std::string hostDirectory;
    const std::u16string directoryName = directory.empty() ? std::u16string(u".") : directory;
    if (const DWORD error = Tovra::Platform::hostPathOf(directoryName.c_str(), hostDirectory))
        return failHandle(error);
    while (hostDirectory.size() > 1 && hostDirectory.back() == '/')
        hostDirectory.pop_back();
    struct stat st{};
    if (::stat(hostDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return failHandle(ERROR_PATH_NOT_FOUND);
    const std::string prefix = hostDirectory == "/" ? hostDirectory : hostDirectory + "/";
    // The root of a drive lists no "." and "..".
    std::u16string full(MAX_PATH * 4, u'\0');
    const DWORD length = GetFullPathNameW(directoryName.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    const bool driveRoot = length == 3 && full[1] == u':';

    auto object = std::make_shared<FindObject>();
    if (!hasWildcard(pattern)) {
        WIN32_FIND_DATAW data;
        const bool dots = pattern == u"." || pattern == u"..";
        if ((dots && driveRoot) ||
            !describe(dots ? hostDirectory : prefix + Tovra::Platform::utf8FromWide(pattern), pattern, data))
            return failHandle(ERROR_FILE_NOT_FOUND);
        object->entries.push_back(data);
    } else {
        DIR* dir = ::opendir(hostDirectory.c_str());
        if (dir == nullptr) {
            Tovra::Platform::setLastErrorFromErrno(errno);
            return INVALID_HANDLE_VALUE;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name(entry->d_name);
            if (driveRoot && (name == "." || name == ".."))
                continue;
            const std::u16string wideName = Tovra::Platform::wideFromUtf8(name);
            if (!Tovra::Platform::matchesWildcard(pattern, wideName))
                continue;
            WIN32_FIND_DATAW data;
            if (describe(name == "." || name == ".." ? (name == "." ? hostDirectory : prefix + name) : prefix + name,
                         wideName, data))
                object->entries.push_back(data);
        }
        ::closedir(dir);
        // "." and ".." first, as Windows lists them.
        std::stable_partition(object->entries.begin(), object->entries.end(), [](const WIN32_FIND_DATAW& d) {
            return std::u16string_view(d.cFileName) == u"." || std::u16string_view(d.cFileName) == u"..";
        });
        if (object->entries.empty())
            return failHandle(ERROR_FILE_NOT_FOUND);
    }
    *findData = object->entries[0];
    object->next = 1;
    SetLastError(ERROR_SUCCESS);
    return Tovra::Platform::addHandle(object);
}

BOOL FindNextFileW(HANDLE findFile, WIN32_FIND_DATAW* findData)
{
    auto object = Tovra::Platform::findHandleOf<FindObject>(findFile);
    if (!object || findData == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (object->next >= object->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *findData = object->entries[object->next++];
    return TRUE;
}

BOOL FindClose(HANDLE findFile)
{
    if (!Tovra::Platform::findHandleOf<FindObject>(findFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(findFile);
}
