// The first and last cluster of a FAT file's chain, from mshowfat's runs
// ("::/name <3-7><12>").
#pragma once

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// {0, 0} when the output names no cluster.
inline std::pair<std::uint32_t, std::uint32_t> fatChainEnds(const std::string& mshowfatOutput)
{
    const std::string runs = mshowfatOutput.substr(std::min(mshowfatOutput.find('<'), mshowfatOutput.size()));
    std::vector<std::uint32_t> numbers;
    const std::regex number("[0-9]+");
    for (auto it = std::sregex_iterator(runs.begin(), runs.end(), number); it != std::sregex_iterator(); ++it)
        numbers.push_back(static_cast<std::uint32_t>(std::stoul(it->str())));
    if (numbers.empty())
        return {0, 0};
    return {numbers.front(), numbers.back()};
}

} // namespace TestSupport
