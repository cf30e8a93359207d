// Firmware folders written by hand, as the machine description's
// "firmware" line reads them (efibootmgr -c cannot make entries for image
// files): Boot#### load options naming one partition, BootOrder, and
// efibootmgr -v over the folder to judge.
#pragma once

#include "ImagingRun.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Tovra::Testing::EfiFiles {

inline constexpr const char* kGlobal = "-8be4df61-93ca-11d2-aa0d-00e098032b8c";

inline void put16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

inline void put64(std::string& out, std::uint64_t value)
{
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

inline void putText(std::string& out, const std::string& text)
{
    for (char c : text)
        put16(out, static_cast<unsigned char>(c));
    put16(out, 0);
}

// The 16 bytes of a GUID text as a GPT stores them.
inline std::string guidBytes(const std::string& text)
{
    std::string hex;
    for (char c : text)
        if (c != '-')
            hex.push_back(c);
    std::string bytes;
    for (std::size_t i = 0; i < 32; i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    const std::string swapped = {bytes[3], bytes[2], bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6]};
    return swapped + bytes.substr(8);
}

// EFI_LOAD_OPTION: active, HD(1,<signature>,start,sectors)/File(loader)/End;
// the signature is a partition GUID on GPT, hexadecimal digits on MBR.
inline std::string loadOption(const std::string& description, const std::string& signature, bool gpt,
                              std::uint64_t start, std::uint64_t sectors, const std::string& loader)
{
    std::string path;
    path += std::string("\x04\x01", 2);
    put16(path, 42);
    put32(path, 1);
    put64(path, start);
    put64(path, sectors);
    if (gpt) {
        path += guidBytes(signature);
    } else {
        put32(path, static_cast<std::uint32_t>(std::stoul(signature, nullptr, 16)));
        path += std::string(12, '\0');
    }
    path.push_back(gpt ? 2 : 1);
    path.push_back(gpt ? 2 : 1);
    path += std::string("\x04\x04", 2);
    put16(path, static_cast<std::uint32_t>(4 + 2 * (loader.size() + 1)));
    putText(path, loader);
    path += std::string("\x7f\xff\x04\x00", 4);
    std::string option;
    put32(option, 1);
    put16(option, static_cast<std::uint32_t>(path.size()));
    putText(option, description);
    return option + path;
}

// The folder's variable: 4 bytes of attributes (NV, BS, RT), then the data.
inline void putVariable(const std::filesystem::path& folder, const std::string& name, const std::string& data)
{
    std::filesystem::create_directories(folder);
    writeFile(folder / (name + kGlobal), std::string("\x07\x00\x00\x00", 4) + data);
}

inline void putBootOrder(const std::filesystem::path& folder, const std::vector<std::uint16_t>& ids)
{
    std::string data;
    for (std::uint16_t id : ids)
        put16(data, id);
    putVariable(folder, "BootOrder", data);
}

inline std::string variable(const std::filesystem::path& folder, const std::string& name)
{
    const std::filesystem::path file = folder / (name + kGlobal);
    return std::filesystem::exists(file) ? readFile(file) : std::string();
}

inline std::string efibootmgr(const std::filesystem::path& folder)
{
    std::string out;
    shellOk("EFIVARFS_PATH=" + quoted(folder) + "/ efibootmgr -v 2>&1", &out);
    return out;
}

} // namespace Tovra::Testing::EfiFiles
