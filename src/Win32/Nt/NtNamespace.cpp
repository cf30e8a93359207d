#include "Win32/Nt/NtNamespace.h"

#include "Win32/Nt/NtDll.h"

#include "Platform/Library.h"

#include <cstring>
#include <utility>

namespace Tovra::Win32 {

namespace {

// Deep enough for any chain the object namespace holds; a longer one is a cycle.
constexpr int kMaxLinkDepth = 32;

OBJECT_ATTRIBUTES attributesFor(UNICODE_STRING& name, HANDLE root = nullptr, ULONG attributes = OBJ_CASE_INSENSITIVE)
{
    OBJECT_ATTRIBUTES result{};
    result.Length = sizeof(OBJECT_ATTRIBUTES);
    result.RootDirectory = root;
    result.ObjectName = &name;
    result.Attributes = attributes;
    return result;
}

std::u16string resolve(std::u16string path, int depth)
{
    std::u16string result = path;
    std::u16string working = path;
    std::size_t found = working.find(u"\\\\.\\");
    if (found == std::u16string::npos)
        found = working.find(u"\\\\?\\");
    if (found == 0)
        working.replace(0, 4, u"\\??\\");

    UNICODE_STRING name;
    RtlInitUnicodeString(&name, working.c_str());
    OBJECT_ATTRIBUTES attributes = attributesFor(name);
    HANDLE raw = nullptr;
    if (!NT_SUCCESS(NtOpenSymbolicLinkObject(&raw, SYMBOLIC_LINK_QUERY, &attributes)))
        return result;
    NtHandle link(raw);

    char16_t buffer[512] = {};
    UNICODE_STRING target{0, 1024, buffer};
    ULONG returned = 0;
    if (!NT_SUCCESS(NtQuerySymbolicLinkObject(link.get(), &target, &returned)))
        return result;
    result.assign(buffer, std::min<std::size_t>(returned / 2, 512));

    alignas(8) unsigned char typeBuffer[616] = {};
    if (NT_SUCCESS(NtQueryObject(link.get(), ObjectTypeInformation, typeBuffer, sizeof typeBuffer, nullptr))) {
        const auto* type = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(typeBuffer);
        const std::u16string_view typeName(type->TypeName.Buffer ? type->TypeName.Buffer : u"",
                                           type->TypeName.Buffer ? type->TypeName.Length / 2 : 0);
        if (typeName == u"SymbolicLink" && depth < kMaxLinkDepth)
            result = resolve(result, depth + 1);
    }
    return result;
}

} // namespace

NtHandle::NtHandle(NtHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}

NtHandle& NtHandle::operator=(NtHandle&& other) noexcept
{
    if (this != &other)
        reset(std::exchange(other.handle_, INVALID_HANDLE_VALUE));
    return *this;
}

NtHandle::~NtHandle()
{
    release();
}

void NtHandle::release() noexcept
{
    if (handle_ != INVALID_HANDLE_VALUE) {
        NtClose(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
}

void NtHandle::reset(HANDLE handle) noexcept
{
    release();
    handle_ = handle;
}

LibraryHandle::~LibraryHandle()
{
    release();
}

void LibraryHandle::release() noexcept
{
    if (module_ != nullptr) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
}

void LibraryHandle::reset(HMODULE module) noexcept
{
    release();
    module_ = module;
}

std::u16string resolveDevicePath(std::u16string path)
{
    return resolve(std::move(path), 0);
}

std::vector<std::u16string> listDirectoryObjects(const std::u16string& directory, const std::u16string& prefix)
{
    std::vector<std::u16string> names;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, directory.c_str());
    OBJECT_ATTRIBUTES attributes = attributesFor(name);
    HANDLE raw = nullptr;
    if (!NT_SUCCESS(NtOpenDirectoryObject(&raw, DIRECTORY_QUERY | DIRECTORY_TRAVERSE, &attributes)))
        return names;
    NtHandle handle(raw);

    alignas(8) unsigned char buffer[552];
    ULONG context = 0;
    while (true) {
        std::memset(buffer, 0, sizeof buffer);
        ULONG returned = 0;
        if (!NT_SUCCESS(NtQueryDirectoryObject(handle.get(), buffer, sizeof buffer, TRUE, FALSE, &context, &returned)))
            break;
        const auto* entry = reinterpret_cast<const OBJECT_DIRECTORY_INFORMATION*>(buffer);
        if (entry->Name.Buffer == nullptr)
            continue;
        // The name is zero-terminated within the entry.
        const std::u16string entryName(entry->Name.Buffer);
        if (prefix.empty() || entryName.compare(0, prefix.size(), prefix) == 0)
            names.push_back(directory + u"\\" + entryName);
    }
    return names;
}

bool createSymbolicLink(const std::u16string& linkName, const std::u16string& target, NtHandle& linkHandle)
{
    if (resolveDevicePath(linkName) == target)
        return true;
    const std::size_t slash = linkName.find_last_of(u'\\');
    if (slash == std::u16string::npos || slash == 0)
        return false;
    const std::u16string directoryName = linkName.substr(0, slash);
    const std::u16string finalName = linkName.substr(slash + 1);

    UNICODE_STRING directoryString;
    RtlInitUnicodeString(&directoryString, directoryName.c_str());
    OBJECT_ATTRIBUTES directoryAttributes = attributesFor(directoryString);
    HANDLE rawDirectory = nullptr;
    if (!NT_SUCCESS(NtOpenDirectoryObject(&rawDirectory, DIRECTORY_CREATE_OBJECT, &directoryAttributes)))
        return false;
    NtHandle directory(rawDirectory);

    UNICODE_STRING linkString;
    RtlInitUnicodeString(&linkString, finalName.c_str());
    OBJECT_ATTRIBUTES linkAttributes = attributesFor(linkString, directory.get(), 0);
    UNICODE_STRING targetString;
    RtlInitUnicodeString(&targetString, target.c_str());
    HANDLE rawLink = nullptr;
    const bool created =
        NT_SUCCESS(NtCreateSymbolicLinkObject(&rawLink, SYMBOLIC_LINK_ALL_ACCESS, &linkAttributes, &targetString));
    if (created)
        linkHandle.reset(rawLink);
    return created;
}

} // namespace Tovra::Win32
