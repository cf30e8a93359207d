#include "Platform/ExecutableFiles.h"

#include "Platform/Error.h"
#include "Platform/Machine.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The current directory as a drive path ("C:\work"), empty when no volume
// holds it.
std::string currentDirectory()
{
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return {};
    const std::string here(cwd);
    const Tovra::Platform::Volume* best = nullptr;
    std::size_t bestLength = 0;
    for (const Tovra::Platform::Volume& volume : Tovra::Platform::Machine::current()->volumes()) {
        if (volume.letter == 0 || volume.directory.empty())
            continue;
        std::string root = volume.directory;
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        const bool inside = root == "/" || here == root || here.rfind(root + "/", 0) == 0;
        if (inside && (best == nullptr || root.size() > bestLength)) {
            best = &volume;
            bestLength = root.size();
        }
    }
    if (best == nullptr)
        return {};
    std::string rest = bestLength == 1 ? here : here.substr(bestLength);
    for (char& c : rest) {
        if (c == '/')
            c = '\\';
    }
    return std::string(1, best->letter) + ":" + (rest.empty() ? "\\" : rest);
}

// prefix ("C:" or "\\server\share") and the components after it, resolved.
std::string normalise(const std::string& prefix, const std::string& rest)
{
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : rest) {
        if (c == '\\' || c == '/')
            flush();
        else
            part += c;
    }
    const bool trailing = !rest.empty() && (rest.back() == '\\' || rest.back() == '/');
    flush();
    std::string out = prefix;
    for (const std::string& p : parts)
        out += "\\" + p;
    if (parts.empty() || trailing)
        out += "\\";
    return out;
}

} // namespace

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart)
{
    if (fileName == nullptr || *fileName == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    const std::string name(fileName);
    std::string full;
    auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    if (name.size() >= 2 && name[1] == ':') {
        full = normalise(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])))) + ":",
                         name.substr(2));
    } else if (name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1])) {
        // \\server\share\rest
        std::size_t server = name.find_first_of("\\/", 2);
        std::size_t share = server == std::string::npos ? std::string::npos : name.find_first_of("\\/", server + 1);
        const std::string prefix = "\\\\" + name.substr(2, share == std::string::npos ? std::string::npos : share - 2);
        full = normalise(prefix, share == std::string::npos ? std::string() : name.substr(share));
        for (char& c : full) {
            if (c == '/')
                c = '\\';
        }
    } else {
        const std::string current = currentDirectory();
        if (isSeparator(name[0])) {
            full = normalise((current.empty() ? std::string("C:") : current.substr(0, 2)), name);
        } else {
            if (current.empty()) {
                SetLastError(ERROR_PATH_NOT_FOUND);
                return 0;
            }
            full = normalise(current.substr(0, 2), current.substr(2) + "\\" + name);
        }
    }
    if (bufferLength <= full.size() || buffer == nullptr)
        return static_cast<DWORD>(full.size() + 1);
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    if (filePart != nullptr) {
        const std::size_t slash = full.find_last_of('\\');
        *filePart = slash == std::string::npos || slash + 1 == full.size() ? nullptr : buffer + slash + 1;
    }
    return static_cast<DWORD>(full.size());
}

BOOL GetBinaryTypeA(LPCSTR applicationName, DWORD* binaryType)
{
    const std::string name = applicationName != nullptr ? applicationName : "";
    std::optional<std::string> path = Tovra::Platform::Machine::current()->hostPathFor(name);
    std::ifstream file;
    if (path)
        file.open(*path, std::ios::binary);
    if (!file.is_open()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    unsigned char header[0x40] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    if (file.gcount() < 2 || header[0] != 'M' || header[1] != 'Z') {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }
    std::uint32_t peOffset = 0;
    std::memcpy(&peOffset, header + 0x3C, sizeof peOffset);
    unsigned char pe[6] = {};
    file.clear();
    file.seekg(peOffset);
    file.read(reinterpret_cast<char*>(pe), sizeof pe);
    if (file.gcount() < 6 || std::memcmp(pe, "PE\0\0", 4) != 0) {
        *binaryType = SCS_DOS_BINARY;
        return TRUE;
    }
    const unsigned machine = pe[4] | (pe[5] << 8);
    if (machine == 0x014C) {
        *binaryType = SCS_32BIT_BINARY;
        return TRUE;
    }
    if (machine == 0x8664) {
        *binaryType = SCS_64BIT_BINARY;
        return TRUE;
    }
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
}
