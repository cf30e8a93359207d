#include "Platform/Library.h"

#include "Platform/CoreDump.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/FirmwareVariables.h"
#include "Platform/Heap.h"
#include "Platform/HostFiles.h"
#include "Platform/IpHelper.h"
#include "Platform/NtNamespace.h"
#include "Platform/SystemMessages.h"
#include "Platform/VolumeEnumeration.h"
#include "Platform/VolumeNames.h"

#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

struct Module {
    std::string name;               // normalised
    Tovra::Platform::LibraryExports exports;
    bool builtin = false;
    bool installed = false;         // a test double is installed under the name
    Tovra::Platform::LibraryExports builtinExports;
    int loadCount = 0;
};

struct Registry {
    std::mutex mutex;
    std::list<Module> modules;      // stable addresses: a module's handle is its address
    Module executable;
};

template <typename F>
FARPROC proc(F function)
{
    return reinterpret_cast<FARPROC>(function);
}

// The calls of "kernel32.dll" that the program looks up at run time.
Tovra::Platform::LibraryExports kernel32Exports()
{
    Tovra::Platform::LibraryExports e;
    e.byName = {
        {"CancelIo", proc(&CancelIo)},
        {"CreateHardLinkW", proc(&CreateHardLinkW)},
        {"FindFirstVolumeW", proc(&FindFirstVolumeW)},
        {"FindNextVolumeW", proc(&FindNextVolumeW)},
        {"FindVolumeClose", proc(&FindVolumeClose)},
        {"GetFirmwareEnvironmentVariableW", proc(&GetFirmwareEnvironmentVariableW)},
        {"GetVolumeNameForVolumeMountPointW", proc(&GetVolumeNameForVolumeMountPointW)},
        {"GetVolumePathNamesForVolumeNameW", proc(&GetVolumePathNamesForVolumeNameW)},
        {"GlobalMemoryStatusEx", proc(&GlobalMemoryStatusEx)},
        {"SetFirmwareEnvironmentVariableW", proc(&SetFirmwareEnvironmentVariableW)},
    };
    return e;
}

Registry& registry()
{
    static Registry* instance = [] {
        auto* r = new Registry;
        r->executable.name = "<executable>";
        r->executable.builtin = true;
        r->modules.emplace_back();
        Module& ntdll = r->modules.back();
        ntdll.name = "ntdll.dll";
        ntdll.builtin = true;
        ntdll.builtinExports = Tovra::Platform::ntdllExports();
        r->modules.emplace_back();
        Module& kernel32 = r->modules.back();
        kernel32.name = "kernel32.dll";
        kernel32.builtin = true;
        kernel32.builtinExports = kernel32Exports();
        r->modules.emplace_back();
        Module& ipHelper = r->modules.back();
        ipHelper.name = "iphlpapi.dll";
        ipHelper.builtin = true;
        ipHelper.builtinExports.byName = {{"GetAdaptersInfo", proc(&GetAdaptersInfo)}};
        r->modules.emplace_back();
        Module& dbghelp = r->modules.back();
        dbghelp.name = "dbghelp.dll";
        dbghelp.builtin = true;
        dbghelp.builtinExports.byName = {{"MiniDumpWriteDump", proc(&Tovra::Platform::miniDumpWriteDump)}};
        return r;
    }();
    return *instance;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string normalise(std::string_view name)
{
    const auto slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string result;
    for (char c : name)
        result.push_back(lowerAscii(c));
    if (result.find('.') == std::string::npos)
        result += ".dll";
    else if (!result.empty() && result.back() == '.')
        result.pop_back();   // a trailing dot means "no extension"
    return result;
}

std::string narrow(LPCWSTR text)
{
    std::string result;
    for (; *text; ++text)
        result.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return result;
}

Module* findByName(Registry& r, const std::string& name)
{
    for (Module& m : r.modules)
        if (m.name == name)
            return &m;
    return nullptr;
}

Module* findByHandle(Registry& r, HMODULE handle)
{
    if (handle == static_cast<HMODULE>(&r.executable))
        return &r.executable;
    for (Module& m : r.modules)
        if (static_cast<HMODULE>(&m) == handle && (m.builtin || m.installed))
            return &m;
    return nullptr;
}

bool loadable(const Module& m)
{
    return m.builtin || m.installed;
}

HMODULE loadLibrary(const std::string& rawName)
{
    if (rawName.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Module* m = findByName(r, normalise(rawName));
    if (m == nullptr || !loadable(*m)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!m->builtin)
        ++m->loadCount;
    return static_cast<HMODULE>(m);
}

HMODULE moduleHandle(const std::string& rawName)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Module* m = findByName(r, normalise(rawName));
    if (m == nullptr || !loadable(*m) || (!m->builtin && m->loadCount == 0)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HMODULE>(m);
}

std::optional<std::string> messageOf(Registry& r, HMODULE module, DWORD id)
{
    std::lock_guard lock(r.mutex);
    Module* m = findByHandle(r, module);
    if (m == nullptr)
        return std::nullopt;
    auto it = m->exports.messages.find(id);
    if (it != m->exports.messages.end())
        return it->second;
    if (m->builtin) {
        it = m->builtinExports.messages.find(id);
        if (it != m->builtinExports.messages.end())
            return it->second;
    }
    return std::nullopt;
}

bool acceptedLanguage(DWORD language)
{
    // Neutral, the user's and the system's default, and US English.
    return language == 0 || language == 0x0400 || language == 0x0800 || language == 0x0409;
}

// Expands the inserts; false for a bad or missing insert.
bool expandInserts(const std::string& text, DWORD flags, void* arguments, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%' || i + 1 >= text.size()) {
            out.push_back(c);
            continue;
        }
        const char next = text[++i];
        if (next == '0')
            return true;
        if (next == 'n' || next == 'r')
            out += next == 'n' ? "\r\n" : "\r";
        else if (next == 't')
            out.push_back('\t');
        else if (next >= '1' && next <= '9') {
            unsigned index = static_cast<unsigned>(next - '0');
            if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')
                index = index * 10 + static_cast<unsigned>(text[++i] - '0');
            if (!(flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) || arguments == nullptr)
                return false;
            const auto* array = static_cast<const DWORD_PTR*>(arguments);
            const char* value = reinterpret_cast<const char*>(array[index - 1]);
            if (value == nullptr)
                return false;
            out += value;
        } else
            out.push_back(next);   // "%%", "%.", "%!" stand for the character itself
    }
    return true;
}

// The text, or 0 with the last error set.
std::optional<std::string> formatText(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                      void* arguments, bool sourceIsWide)
{
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (source == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return std::nullopt;
        }
        text = sourceIsWide ? narrow(static_cast<LPCWSTR>(source)) : std::string(static_cast<LPCSTR>(source));
    } else {
        if (!(flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return std::nullopt;
        }
        if (!acceptedLanguage(languageId)) {
            SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
            return std::nullopt;
        }
        Registry& r = registry();
        if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
            HMODULE module = source ? const_cast<HMODULE>(source) : static_cast<HMODULE>(&r.executable);
            text = messageOf(r, module, messageId);
        }
        if (!text && (flags & FORMAT_MESSAGE_FROM_SYSTEM))
            text = Tovra::Platform::systemMessageText(messageId);
        if (!text) {
            SetLastError(ERROR_MR_MID_NOT_FOUND);
            return std::nullopt;
        }
    }
    if (flags & FORMAT_MESSAGE_IGNORE_INSERTS)
        return text;
    std::string expanded;
    if (!expandInserts(*text, flags, arguments, expanded)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    return expanded;
}

} // namespace

HMODULE LoadLibraryA(LPCSTR fileName)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return loadLibrary(fileName);
}

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return loadLibrary(narrow(fileName));
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    if (moduleName == nullptr)
        return static_cast<HMODULE>(&registry().executable);
    return moduleHandle(moduleName);
}

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    if (moduleName == nullptr)
        return static_cast<HMODULE>(&registry().executable);
    return moduleHandle(narrow(moduleName));
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Module* m = findByHandle(r, module);
    if (m == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (procName == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    const auto value = reinterpret_cast<std::uintptr_t>(procName);
    auto lookup = [&](const Tovra::Platform::LibraryExports& exports) -> FARPROC {
        if (value < 0x10000) {
            auto it = exports.byOrdinal.find(static_cast<WORD>(value));
            return it == exports.byOrdinal.end() ? nullptr : it->second;
        }
        auto it = exports.byName.find(procName);
        return it == exports.byName.end() ? nullptr : it->second;
    };
    FARPROC found = lookup(m->exports);
    if (found == nullptr && m->builtin)
        found = lookup(m->builtinExports);
    if (found == nullptr)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return found;
}

BOOL FreeLibrary(HMODULE module)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Module* m = findByHandle(r, module);
    if (m == nullptr || (!m->builtin && m->loadCount == 0)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!m->builtin)
        --m->loadCount;
    return TRUE;
}

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void* arguments)
{
    if (buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::optional<std::string> text = formatText(flags, source, messageId, languageId, arguments, false);
    if (!text)
        return 0;
    if (text->size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text->c_str(), text->size() + 1);
    return static_cast<DWORD>(text->size());
}

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments)
{
    if (buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::optional<std::string> text = formatText(flags, source, messageId, languageId, arguments, true);
    if (!text)
        return 0;
    if (text->size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::size_t i = 0;
    for (; i < text->size(); ++i)
        buffer[i] = static_cast<unsigned char>((*text)[i]);
    buffer[i] = 0;
    return static_cast<DWORD>(text->size());
}

namespace Tovra::Platform {

void installLibrary(const std::string& name, LibraryExports exports)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const std::string key = normalise(name);
    Module* m = findByName(r, key);
    if (m == nullptr) {
        r.modules.emplace_back();
        m = &r.modules.back();
        m->name = key;
    }
    m->exports = std::move(exports);
    m->installed = true;
}

void removeLibrary(const std::string& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (Module* m = findByName(r, normalise(name))) {
        m->exports = LibraryExports{};
        m->installed = false;
        m->loadCount = 0;
    }
}

int libraryLoadCount(const std::string& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Module* m = findByName(r, normalise(name));
    if (m == nullptr || !loadable(*m))
        return 0;
    return m->builtin ? -1 : m->loadCount;
}


}
