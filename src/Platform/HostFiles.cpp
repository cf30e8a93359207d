/*
 * Carries out Windows file and path calls on Linux files. Calls that act on a named file turn the
 * name into a host path with hostPathOf, which asks the machine description, then make POSIX calls
 * and translate errno into a Windows error. Full path names and the current directory are worked
 * out as text by fullPath and currentDirectory, while calls on a handle get their descriptor from
 * hostFileDescriptor. Attributes combine the file mode with an extended attribute that
 * SetFileAttributesW writes and keptAttributes reads back.
 */
#include "Platform/HostFiles.h"

#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Machine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kAttributeName = "user.tovra.attributes";
// The bits that a file mode cannot express. The mask is applied both when writing and when
// reading, so stored text cannot bring in other bits.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr std::int64_t kEpochDifference = 11644473600;   // seconds from 1601 to 1970

// Returns FALSE so that a caller can set the error and leave in one statement.
BOOL fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

BOOL failErrno(int err)
{
    Tovra::Platform::setLastErrorFromErrno(err);
    return FALSE;
}

bool isSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

bool isLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

std::u16string wide(LPCWSTR text)
{
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives
// ".".
std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isDirectory(const std::string& path)
{
    // stat follows links, so a link to a directory counts as one.
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT becomes ERROR_PATH_NOT_FOUND when the parent is missing.
BOOL failMissing(int err, const std::string& path)
{
    // err was copied before this point because the stat inside isDirectory may overwrite errno.
    if (err == ENOENT && !isDirectory(parentOf(path)))
        return fail(ERROR_PATH_NOT_FOUND);
    return failErrno(err);
}

// Finds the lettered volume that holds the working directory and rewrites the rest as a drive
// path. The result starts with a letter, a colon and a backslash even on the fallback paths, and
// fullPath relies on those three characters.
std::u16string currentDirectory()
{
    char buffer[4096];
    std::string cwd = ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("/");
    std::shared_ptr<const Tovra::Platform::Machine> machine;
    try {
        machine = Tovra::Platform::Machine::current();
    } catch (const std::exception&) {
        return u"C:\\";
    }
    const Tovra::Platform::Volume* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& volume : machine->volumes()) {
        if (volume.letter == 0 || volume.directory.empty())
            continue;
        std::string dir = volume.directory;
        // Trailing slashes go, so that a volume at "/srv/data/" matches a working directory of
        // "/srv/data". The root keeps its single slash.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        // The test for a slash after the prefix keeps "/srv/data2" from counting as below
        // "/srv/data".
        const bool below = dir == "/" || cwd == dir || (cwd.size() > dir.size() && cwd.compare(0, dir.size(), dir) == 0 &&
                                                        cwd[dir.size()] == '/');
        // The deepest folder wins when volumes are nested; between equal lengths the first one
        // listed stays.
        if (below && (best == nullptr || dir.size() > bestLength)) {
            best = &volume;
            bestLength = dir.size();
        }
    }
    if (best == nullptr)
        return u"C:\\";
    // Drops the volume's folder and the slash after it: "/srv/data/in" with a folder length of 9
    // is cut at 10, leaving "in". For the root that slash is the folder itself, so the cut is at
    // 1. The min covers a working directory equal to the folder, where cutting one past the end
    // would throw.
    std::string rest = bestLength == 1 ? cwd.substr(1) : cwd.substr(std::min(cwd.size(), bestLength + 1));
    std::u16string result;
    result.push_back(static_cast<char16_t>(best->letter));
    result += u":\\";
    for (char16_t c : Tovra::Platform::wideFromUtf8(rest))
        result.push_back(c == u'/' ? u'\\' : c);
    return result;
}

// The components after a root of length rootLength, "." and ".." resolved
// (never above the root).
std::u16string normalise(const std::u16string& path, std::size_t rootLength)
{
    // The root is copied apart from the components, so ".." has nothing of it to remove.
    std::u16string root = path.substr(0, rootLength);
    for (auto& c : root)
        if (c == u'/')
            c = u'\\';
    std::vector<std::u16string> parts;
    std::u16string part;
    // Noted now because the split loses separators. "C:\a\" keeps its last backslash, while
    // "C:\a\..\" comes down to the root, which already ends in one.
    const bool trailing = path.size() > rootLength && isSeparator(path.back());
    // Goes one step past the end so that the last component is completed by the same branch as the
    // others; path[i] is not read on that step.
    for (std::size_t i = rootLength; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path[i])) {
            // Doubled separators produce empty components, which are dropped like ".". Thus
            // "C:\a\.\b\..\\c" becomes "C:\a\c".
            if (part == u"..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (!part.empty() && part != u".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part.push_back(path[i]);
        }
    }
    std::u16string result = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result.push_back(u'\\');
        result += parts[i];
    }
    if (trailing && !parts.empty())
        result.push_back(u'\\');
    return result;
}

// Tests the forms in order: verbatim, network, drive, rooted, relative. The verbatim test has to
// come before the network test, since both forms begin with two separators.
std::u16string fullPath(const std::u16string& name)
{
    if (name.size() >= 4 && isSeparator(name[0]) && isSeparator(name[1]) && name[2] == u'?' && isSeparator(name[3]))
        return name;
    if (name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1])) {
        // \\server\share\...: the server and the share stay.
        std::size_t end = 2;
        // Stops at the second separator after the leading pair. For "\\srv\pub\a\..\b" that is
        // index 9, so the root is the ten characters "\\srv\pub\" and the result is "\\srv\pub\b".
        for (int separators = 0; end < name.size(); ++end) {
            if (isSeparator(name[end]) && ++separators == 2)
                break;
        }
        // With no path after the share the whole name is root, and only its slashes are turned.
        if (end >= name.size())
            return normalise(name, name.size());
        return normalise(name, end + 1);
    }
    const std::u16string current = currentDirectory();
    std::u16string absolute;
    if (name.size() >= 2 && isLetter(name[1 - 1]) && name[1] == u':') {
        const std::u16string rest = name.substr(2);
        if (!rest.empty() && isSeparator(rest[0])) {
            absolute = name;
        } else {
            // Setting bit 0x20 makes ASCII letters lower case, so "c:" and "C:" name the same
            // drive.
            const bool currentDrive = (current[0] | 0x20) == (name[0] | 0x20);
            // With D:\work current, "d:x" becomes "D:\work\x", "d:" becomes "D:\work", and "E:x"
            // becomes "E:\x", because no current directory is kept for other drives.
            absolute = currentDrive ? current : std::u16string{name[0], u':', u'\\'};
            if (!rest.empty()) {
                if (!isSeparator(absolute.back()))
                    absolute.push_back(u'\\');
                absolute += rest;
            }
        }
    } else if (!name.empty() && isSeparator(name[0])) {
        // Takes only the letter and the colon from the current directory; the name brings its own
        // separator.
        absolute = current.substr(0, 2) + name;
    } else {
        absolute = current;
        if (!isSeparator(absolute.back()))
            absolute.push_back(u'\\');
        absolute += name;
    }
    // Gives "c:\x" and "C:\x" the same full path.
    if (absolute[0] >= u'a' && absolute[0] <= u'z')
        absolute[0] = static_cast<char16_t>(absolute[0] - 0x20);
    // Each branch above leaves a drive letter, a colon and a separator in front, hence a root of
    // 3.
    return normalise(absolute, 3);
}

DWORD keptAttributes(const std::string& path)
{
    char text[32] = {};
    // One byte of the zeroed buffer is held back so that the text stays terminated for strtoul. A
    // missing attribute, a file system without them or a value too long for the buffer reads as no
    // bits.
    const ssize_t length = ::getxattr(path.c_str(), kAttributeName, text, sizeof text - 1);
    if (length <= 0)
        return 0;
    return static_cast<DWORD>(std::strtoul(text, nullptr, 16)) & kKeptAttributes;
}

} // namespace

namespace Tovra::Platform {

bool namesAlternateStream(std::string_view name)
{
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    // This prefix goes first so that a drive's colon lands at index 1, where the next test looks
    // for it.
    if (name.size() >= 4 && sep(name[0]) && sep(name[1]) && (name[2] == '?' || name[2] == '.') && sep(name[3]))
        name.remove_prefix(4);
    // The first character is not checked to be a letter. After the drive is gone, "C:\a.txt:s"
    // still holds a colon and "C:\a.txt" does not.
    if (name.size() >= 2 && name[1] == ':')
        name.remove_prefix(2);
    return name.find(':') != std::string_view::npos;
}

std::string utf8FromWide(std::u16string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The bounds test comes before the reads of the second unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate has no valid UTF-8 form, so it becomes the replacement character
            // and does not survive a round trip.
            c = 0xFFFD;
        }
        // The size of the code point picks one to four bytes, six bits in each byte after the
        // first. U+00E9 becomes C3 A9.
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (c >> 12)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (c >> 18)));
            result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return result;
}

std::u16string wideFromUtf8(std::string_view text)
{
    std::u16string result;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // These defaults stand for a byte that cannot start a sequence: the replacement character,
        // one byte consumed.
        char32_t c = 0xFFFD;
        std::size_t length = 1;
        if (byte < 0x80) {
            c = byte;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            c = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            c = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            c = byte & 0x07;
        }
        // A length still at 1 for a byte of 0x80 or more means that no lead pattern matched.
        bool valid = byte < 0x80 || length > 1;
        for (std::size_t k = 1; valid && k < length; ++k) {
            // Covers text that ends within a sequence as well as a byte that is not a
            // continuation.
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (!valid) {
            // Only the lead byte is consumed, so decoding resumes right after it: E2 41 gives the
            // replacement character and then "A".
            c = 0xFFFD;
            length = 1;
        }
        // Units of char16_t hold 16 bits, so larger code points are split into a pair: 0x1F600
        // gives D83D and DE00, the reverse of utf8FromWide.
        if (c >= 0x10000) {
            c -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return result;
}

// Writes hostPath only on success. The error is returned and not set, so callers pass it to
// SetLastError themselves, and zero lets them test it directly in an if.
DWORD hostPathOf(LPCWSTR name, std::string& hostPath)
{
    if (name == nullptr || *name == 0)
        return ERROR_PATH_NOT_FOUND;
    const std::u16string text(name);
    // Refuses network names but lets the "\\?\" and "\\.\" prefixes through, which also start with
    // two separators.
    if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1]) &&
        !(text.size() >= 4 && (text[2] == u'?' || text[2] == u'.') && isSeparator(text[3])))
        return ERROR_BAD_NETPATH;
    const std::string utf8 = utf8FromWide(text);
    if (namesAlternateStream(utf8))
        return ERROR_INVALID_NAME;
    std::optional<std::string> host;
    // A failure to obtain the machine description or to map the path becomes an error code here,
    // so a standard exception does not escape through the Windows-style calls.
    try {
        host = Machine::current()->hostPathFor(std::string_view(utf8));
    } catch (const std::exception&) {
        return ERROR_GEN_FAILURE;
    }
    if (!host)
        return ERROR_PATH_NOT_FOUND;
    hostPath = *host;
    return ERROR_SUCCESS;
}

FILETIME fileTimeFromUnix(std::int64_t seconds, long nanoseconds)
{
    // Second 0 of 1970 becomes 116444736000000000 ticks. Anything finer than 100 ns is cut off.
    const auto ticks = static_cast<std::uint64_t>((seconds + kEpochDifference) * 10000000 + nanoseconds / 100);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void unixFromFileTime(const FILETIME& time, std::int64_t& seconds, long& nanoseconds)
{
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // The division is unsigned, so the remainder is never negative: a time before 1970 gives
    // negative seconds with nanoseconds counting forward, the form timespec expects.
    seconds = static_cast<std::int64_t>(ticks / 10000000) - kEpochDifference;
    nanoseconds = static_cast<long>(ticks % 10000000) * 100;
}

DWORD hostFileAttributes(const std::string& path)
{
    struct stat linkStat{};
    // lstat looks at the link itself; the caller reads its errno right after this return.
    if (::lstat(path.c_str(), &linkStat) != 0)
        return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = 0;
    struct stat st = linkStat;
    if (S_ISLNK(linkStat.st_mode)) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        // For a link the type and mode below come from the target, since stat follows it.
        if (::stat(path.c_str(), &st) != 0)
            st = linkStat;   // a dangling link is a file
    }
    // A directory is not reported as read-only, whatever its mode. For other files only the
    // owner's write bit counts, not whether this process may write.
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if ((st.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    attributes |= keptAttributes(path);
    // NORMAL stands alone: it is used only when no other bit was found.
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

} // namespace Tovra::Platform

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart)
{
    if (fileName == nullptr || *fileName == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    const std::u16string full = fullPath(wide(fileName));
    // A result above bufferLength tells the caller that the buffer was too small, and one below it
    // that the text was copied: "C:\a" answers 5 for a buffer of 4, and 4 for a buffer of 5.
    // Neither buffer nor filePart is written in the first case.
    if (full.size() + 1 > bufferLength)
        return static_cast<DWORD>(full.size() + 1);
    std::copy(full.begin(), full.end(), buffer);
    buffer[full.size()] = 0;
    if (filePart != nullptr) {
        // The pointer goes into the caller's own buffer, so it lives as long as that does. A path
        // ending in a backslash has no file part and gives null.
        const auto slash = full.find_last_of(u'\\');
        *filePart = (slash == std::u16string::npos || slash + 1 == full.size()) ? nullptr : buffer + slash + 1;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(full.size());
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer)
{
    const std::u16string current = currentDirectory();
    // A null buffer asks for the size, terminator included.
    if (buffer == nullptr || current.size() + 1 > bufferLength)
        return static_cast<DWORD>(current.size() + 1);
    std::copy(current.begin(), current.end(), buffer);
    buffer[current.size()] = 0;
    return static_cast<DWORD>(current.size());
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    // Lengths here count UTF-8 bytes, so they can exceed those of the wide version for the same
    // directory.
    const std::string current = Tovra::Platform::utf8FromWide(currentDirectory());
    if (buffer == nullptr || current.size() + 1 > bufferLength)
        return static_cast<DWORD>(current.size() + 1);
    std::memcpy(buffer, current.c_str(), current.size() + 1);
    return static_cast<DWORD>(current.size());
}

DWORD GetFileAttributesW(LPCWSTR fileName)
{
    std::string path;
    if (const DWORD error = Tovra::Platform::hostPathOf(fileName, path)) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    const DWORD attributes = Tovra::Platform::hostFileAttributes(path);
    // Called for the error it sets, while errno still holds the result of lstat; its return value
    // is not needed.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        failMissing(errno, path);
    return attributes;
}

BOOL GetFileAttributesExA(LPCSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    if (fileName == nullptr || information == nullptr || level != GetFileExInfoStandard)
        return fail(ERROR_INVALID_PARAMETER);
    const std::u16string wide = Tovra::Platform::wideFromUtf8(fileName);
    std::string path;
    if (const DWORD error = Tovra::Platform::hostPathOf(wide.c_str(), path))
        return fail(error);
    const DWORD attributes = Tovra::Platform::hostFileAttributes(path);
    struct stat st{};
    // stat follows links, so times and size are the target's. A dangling link passes
    // hostFileAttributes and fails here. The short circuit keeps errno from whichever call failed.
    if (attributes == INVALID_FILE_ATTRIBUTES || ::stat(path.c_str(), &st) != 0)
        return failMissing(errno, path);
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    data->dwFileAttributes = attributes;
    // stat has no creation time, so the inode change time stands in for it.
    data->ftCreationTime = Tovra::Platform::fileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    data->ftLastAccessTime = Tovra::Platform::fileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data->ftLastWriteTime = Tovra::Platform::fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // The size that a host gives for a directory is its own bookkeeping, so 0 is reported.
    const auto size = S_ISDIR(st.st_mode) ? std::uint64_t{0} : static_cast<std::uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes)
{
    std::string path;
    if (const DWORD error = Tovra::Platform::hostPathOf(fileName, path))
        return fail(error);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return failMissing(errno, path);
    // Directories keep their mode, in line with hostFileAttributes, which does not report them as
    // read-only.
    if (!S_ISDIR(st.st_mode)) {
        mode_t mode = st.st_mode & 07777;
        // Read-only takes the write bits from owner, group and others, but clearing it gives back
        // only the owner's: 0664 becomes 0444 and then 0644.
        mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
        // An unchanged mode skips chmod, which would fail for a file that belongs to another user.
        if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0)
            return failErrno(errno);
    }
    const DWORD kept = attributes & kKeptAttributes;
    if (kept == 0) {
        // No attribute to remove, or a file system without attributes, is already the wanted state
        // and counts as success.
        if (::removexattr(path.c_str(), kAttributeName) != 0 && errno != ENODATA && errno != ENOTSUP)
            return failErrno(errno);
    } else {
        char text[16];
        // Hexadecimal without a prefix, which keptAttributes parses in base 16: hidden with
        // archive is stored as "22".
        std::snprintf(text, sizeof text, "%x", kept);
        if (::setxattr(path.c_str(), kAttributeName, text, std::strlen(text), 0) != 0)
            return failErrno(errno);
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, SECURITY_ATTRIBUTES* security)
{
    std::string path;
    if (const DWORD error = Tovra::Platform::hostPathOf(pathName, path))
        return fail(error);
    // Only the presence of a descriptor is tested; its contents are not read.
    const bool ownerOnly = security != nullptr && security->lpSecurityDescriptor != nullptr;
    // EEXIST is picked out first, and it also covers a plain file that holds the name.
    if (::mkdir(path.c_str(), ownerOnly ? 0700 : 0777) != 0)
        return errno == EEXIST ? fail(ERROR_ALREADY_EXISTS) : failMissing(errno, path);
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName)
{
    std::string path;
    if (const DWORD error = Tovra::Platform::hostPathOf(pathName, path))
        return fail(error);
    struct stat st{};
    // lstat is used so that a link is seen as a link; rmdir would refuse it.
    if (::lstat(path.c_str(), &st) != 0)
        return failMissing(errno, path);
    if (S_ISLNK(st.st_mode)) {
        // A link to a directory goes as a link; its target stays.
        struct stat target{};
        // Links to files and dangling links are refused like plain files.
        if (::stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
            return fail(ERROR_DIRECTORY);
        if (::unlink(path.c_str()) != 0)
            return failErrno(errno);
        return TRUE;
    }
    if (!S_ISDIR(st.st_mode))
        return fail(ERROR_DIRECTORY);
    // POSIX lets rmdir report a directory with entries as either EEXIST or ENOTEMPTY; both are
    // turned into one, so that callers see a single error.
    if (::rmdir(path.c_str()) != 0)
        return failErrno(errno == EEXIST ? ENOTEMPTY : errno);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName)
{
    std::string path;
    if (const DWORD error = Tovra::Platform::hostPathOf(fileName, path))
        return fail(error);
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return failMissing(errno, path);
    // unlink checks the permissions of the folder and not the mode of the file, so a read-only
    // file has to be refused here. A link is exempt and is removed without touching its target.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0))
        return fail(ERROR_ACCESS_DENIED);
    if (::unlink(path.c_str()) != 0)
        return failErrno(errno);
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName)
{
    std::string from, to;
    if (const DWORD error = Tovra::Platform::hostPathOf(existingFileName, from))
        return fail(error);
    if (const DWORD error = Tovra::Platform::hostPathOf(newFileName, to))
        return fail(error);
    struct stat st{};
    // Looking at the source first reports its absence against its own path, so that a later ENOENT
    // can be put down to the new name. lstat also lets a dangling link be moved.
    if (::lstat(from.c_str(), &st) != 0)
        return failMissing(errno, from);
    // The flag makes the existence check and the rename a single step in the kernel.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    // EINVAL also comes from moving a directory into itself; the plain rename below then fails
    // with it again.
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the flag: the check and the rename apart.
        if (::lstat(to.c_str(), &st) == 0)
            return fail(ERROR_ALREADY_EXISTS);
        if (::rename(from.c_str(), to.c_str()) == 0)
            return TRUE;
    }
    // errno comes from the last rename that was tried, since a rename that fails after the lstat
    // above sets it anew.
    if (errno == EEXIST || errno == ENOTEMPTY)
        return fail(ERROR_ALREADY_EXISTS);
    if (errno == EXDEV)
        return fail(ERROR_NOT_SAME_DEVICE);
    return failMissing(errno, to);
}

BOOL CreateHardLinkW(LPCWSTR fileName, LPCWSTR existingFileName, SECURITY_ATTRIBUTES*)
{
    std::string link, existing;
    if (const DWORD error = Tovra::Platform::hostPathOf(fileName, link))
        return fail(error);
    if (const DWORD error = Tovra::Platform::hostPathOf(existingFileName, existing))
        return fail(error);
    struct stat st{};
    // Checked first so that a missing source is told apart from a missing folder for the new name,
    // which link would both report as ENOENT.
    if (::lstat(existing.c_str(), &st) != 0)
        return failMissing(errno, existing);
    if (S_ISDIR(st.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    // The order of the names turns round: link takes the existing file first, this function the
    // new name.
    if (::link(existing.c_str(), link.c_str()) != 0) {
        if (errno == EEXIST)
            return fail(ERROR_ALREADY_EXISTS);
        if (errno == EXDEV)
            return fail(ERROR_NOT_SAME_DEVICE);
        return failMissing(errno, link);
    }
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information)
{
    std::string path;
    // Yields both the descriptor, used for size, times and identity, and the path, used for the
    // attributes.
    const int fd = Tovra::Platform::hostFileDescriptor(file, &path);
    if (fd < 0 || information == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return failErrno(errno);
    // Filled locally and copied at the end, so the caller's structure is untouched when fstat
    // fails.
    BY_HANDLE_FILE_INFORMATION info{};
    info.dwFileAttributes = Tovra::Platform::hostFileAttributes(path);
    // The path may no longer exist although the file is still open; the call then succeeds with
    // plain attributes.
    if (info.dwFileAttributes == INVALID_FILE_ATTRIBUTES)
        info.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    info.ftCreationTime = Tovra::Platform::fileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    info.ftLastAccessTime = Tovra::Platform::fileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    info.ftLastWriteTime = Tovra::Platform::fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    info.dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    info.nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
    info.nFileSizeLow = static_cast<DWORD>(st.st_size);
    info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    // Two hard links to one file share this index and the volume number, so comparing both shows
    // that they are the same file.
    info.nFileIndexHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_ino) >> 32);
    info.nFileIndexLow = static_cast<DWORD>(st.st_ino);
    *information = info;
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime)
{
    const int fd = Tovra::Platform::hostFileDescriptor(file);
    if (fd < 0)
        return fail(ERROR_INVALID_HANDLE);
    // Refused before anything is written, so a call that also carries other times changes none of
    // them.
    if (creationTime != nullptr)
        return fail(ERROR_NOT_SUPPORTED);
    // UTIME_OMIT tells futimens to leave a time alone; convert overwrites it only for a time that
    // was passed.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    auto convert = [](const FILETIME* time, struct timespec& out) {
        if (time == nullptr)
            return;
        std::int64_t seconds = 0;
        long nanoseconds = 0;
        Tovra::Platform::unixFromFileTime(*time, seconds, nanoseconds);
        out.tv_sec = static_cast<time_t>(seconds);
        out.tv_nsec = nanoseconds;
    };
    convert(lastAccessTime, times[0]);
    convert(lastWriteTime, times[1]);
    if (::futimens(fd, times) != 0)
        return failErrno(errno);
    return TRUE;
}

BOOL GetBinaryTypeW(LPCWSTR applicationName, DWORD* binaryType)
{
    std::string path;
    if (const DWORD error = Tovra::Platform::hostPathOf(applicationName, path))
        return fail(error);
    // O_CLOEXEC keeps the descriptor from being inherited by a program started from another thread
    // meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failMissing(errno, path);
    BYTE header[64] = {};
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    // Failure is assumed and its error set in advance; result turns TRUE only once the header
    // matches. The last error therefore has meaning only when FALSE is returned.
    BOOL result = fail(ERROR_BAD_EXE_FORMAT);
    // A file shorter than 64 bytes is refused, since the offset read below occupies the last four
    // of them.
    if (got == static_cast<ssize_t>(sizeof header) && header[0] == 'M' && header[1] == 'Z') {
        DWORD type = SCS_DOS_BINARY;
        // The offset is stored low byte first: 80 00 00 00 means 128. The top byte is widened to
        // DWORD before the shift so that it cannot run into the sign bit of an int.
        const DWORD peOffset = header[60] | (header[61] << 8) | (header[62] << 16) | (DWORD(header[63]) << 24);
        BYTE pe[6] = {};
        // An offset past the end gives a short read, and the file stays a DOS program.
        if (::pread(fd, pe, sizeof pe, peOffset) == static_cast<ssize_t>(sizeof pe) && pe[0] == 'P' && pe[1] == 'E' &&
            pe[2] == 0 && pe[3] == 0) {
            const WORD machine = static_cast<WORD>(pe[4] | (pe[5] << 8));
            // Any machine value outside these three counts as 32-bit.
            type = (machine == 0x8664 || machine == 0xAA64 || machine == 0x0200) ? SCS_64BIT_BINARY : SCS_32BIT_BINARY;
        }
        if (binaryType != nullptr)
            *binaryType = type;
        result = TRUE;
    }
    ::close(fd);
    return result;
}

BOOL GetFileSecurityW(LPCWSTR, DWORD, void*, DWORD, DWORD* lengthNeeded)
{
    if (lengthNeeded != nullptr)
        *lengthNeeded = 0;
    return fail(ERROR_NOT_SUPPORTED);
}

BOOL SetFileSecurityW(LPCWSTR, DWORD, void*)
{
    return fail(ERROR_NOT_SUPPORTED);
}

BOOL BackupRead(HANDLE, BYTE*, DWORD, DWORD* bytesRead, BOOL, BOOL, LPVOID*)
{
    // Cleared so that a caller reading the count after the failure does not find an old value.
    if (bytesRead != nullptr)
        *bytesRead = 0;
    return fail(ERROR_NOT_SUPPORTED);
}

BOOL BackupSeek(HANDLE, DWORD, DWORD, DWORD* lowBytesSeeked, DWORD* highBytesSeeked, LPVOID*)
{
    // Both halves of the distance are cleared, each only if the caller passed a place for it.
    if (lowBytesSeeked != nullptr)
        *lowBytesSeeked = 0;
    if (highBytesSeeked != nullptr)
        *highBytesSeeked = 0;
    return fail(ERROR_NOT_SUPPORTED);
}
