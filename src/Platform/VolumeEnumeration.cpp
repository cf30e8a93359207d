/*
 * Serves volume enumeration from a snapshot: the first call copies the GUID name of each volume
 * into a search object, and later calls only advance an index in it, so a change of the machine
 * description during a search does not show. The search object lives in the handle table until it
 * is closed. The path name query is independent of any search and turns one GUID name back into
 * its drive letter root.
 */
#include "Platform/VolumeEnumeration.h"

#include "Platform/Error.h"
#include "Platform/Handle.h"
#include "Platform/Machine.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using Tovra::Platform::Machine;

// Derives from KernelObject so that a search can sit in the handle table and findHandleOf can tell
// it from handles of other kinds.
class VolumeSearch : public Tovra::Platform::KernelObject {
public:
    std::vector<std::string> names;
    std::size_t next = 0;
};

std::shared_ptr<const Machine> machine()
{
    // An exception from current() is replaced by a default-constructed Machine, so it does not
    // leave the API calls.
    try {
        return Machine::current();
    } catch (...) {
        return std::make_shared<const Machine>();
    }
}

bool fail(DWORD code)
{
    SetLastError(code);
    return false;
}

// Copies the search's next name out and moves on.
bool giveNext(VolumeSearch& search, LPWSTR buffer, DWORD length)
{
    if (search.next >= search.names.size())
        return fail(ERROR_NO_MORE_FILES);
    const std::string& name = search.names[search.next];
    // The terminator counts too: a 49-character volume name needs a length of 50. Nothing is
    // written and next does not move on failure, so the call can be repeated with a larger buffer.
    if (buffer == nullptr || name.size() + 1 > length)
        return fail(ERROR_FILENAME_EXCED_RANGE);
    for (std::size_t i = 0; i < name.size(); ++i)
        buffer[i] = static_cast<unsigned char>(name[i]);
    buffer[name.size()] = 0;
    ++search.next;
    return true;
}

} // namespace

HANDLE FindFirstVolumeW(LPWSTR volumeName, DWORD bufferLength)
{
    auto search = std::make_shared<VolumeSearch>();
    for (const Tovra::Platform::Volume& volume : machine()->volumes())
        search->names.push_back(Tovra::Platform::volumeName(volume));
    // The handle is made only once the first name is delivered; on failure the search is freed
    // with its shared_ptr and the caller has nothing to close.
    if (!giveNext(*search, volumeName, bufferLength))
        return INVALID_HANDLE_VALUE;
    return Tovra::Platform::addHandle(search);
}

BOOL FindNextVolumeW(HANDLE search, LPWSTR volumeName, DWORD bufferLength)
{
    auto volumes = Tovra::Platform::findHandleOf<VolumeSearch>(search);
    if (!volumes)
        return fail(ERROR_INVALID_HANDLE);
    return giveNext(*volumes, volumeName, bufferLength);
}

BOOL FindVolumeClose(HANDLE search)
{
    // The kind is checked first, because CloseHandle alone would also close a handle that is no
    // volume search.
    if (!Tovra::Platform::findHandleOf<VolumeSearch>(search))
        return fail(ERROR_INVALID_HANDLE);
    return CloseHandle(search);
}

BOOL GetVolumePathNamesForVolumeNameW(LPCWSTR volumeName, LPWSTR volumePathNames, DWORD bufferLength,
                                      DWORD* returnLength)
{
    if (volumeName == nullptr || returnLength == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    std::string name;
    for (; *volumeName; ++volumeName)
        name.push_back(*volumeName < 0x80 ? static_cast<char>(*volumeName) : '?');
    const std::string prefix = "\\\\?\\Volume";
    // 39 is the 38 characters of a braced GUID plus the trailing backslash.
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() != prefix.size() + 39 || name.back() != '\\')
        return fail(ERROR_INVALID_NAME);
    auto guid = Tovra::Platform::guidFromText(std::string_view(name).substr(prefix.size(), 38));
    auto m = machine();
    const Tovra::Platform::Volume* volume = guid ? m->volumeForGuid(*guid) : nullptr;
    if (volume == nullptr)
        return fail(ERROR_FILE_NOT_FOUND);
    std::string list;
    if (volume->letter != 0) {
        list += volume->letter;
        list += ":\\";
        list.push_back('\0');
    }
    // For letter C the list is "C:\" and two terminators, 5 characters; without a letter it is 1.
    // The length is stored before the buffer is checked, so a call with a null buffer learns the
    // size needed.
    list.push_back('\0');
    *returnLength = static_cast<DWORD>(list.size());
    if (volumePathNames == nullptr || list.size() > bufferLength)
        return fail(ERROR_MORE_DATA);
    for (std::size_t i = 0; i < list.size(); ++i)
        volumePathNames[i] = static_cast<unsigned char>(list[i]);
    return TRUE;
}
