// The whole content of a file for a test to compare, read in large blocks
// (an image of many megabytes read a byte at a time costs seconds in a
// Debug build). A file that cannot be opened reads as empty.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace TestSupport {

// Container: std::string or a vector of a byte type.
template <typename Container = std::string>
Container fileContent(const std::filesystem::path& file)
{
    Container content;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return content;
    std::error_code error;
    const auto expected = std::filesystem::file_size(file, error);
    std::size_t size = error ? 0 : static_cast<std::size_t>(expected);
    std::size_t have = 0;
    // The size is a hint: a file that grows or is not regular reads on to its end.
    for (std::size_t want = size + 1; in; want = content.size() * 2) {
        content.resize(want);
        in.read(reinterpret_cast<char*>(content.data()) + have, static_cast<std::streamsize>(want - have));
        have += static_cast<std::size_t>(in.gcount());
    }
    content.resize(have);
    return content;
}

} // namespace TestSupport
