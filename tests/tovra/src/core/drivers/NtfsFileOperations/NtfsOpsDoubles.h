// Test doubles of the file-operation manager's neighbours: an image in
// memory behind one clone point and a progress window that lists the files
// shown.
#pragma once

#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationProgressListener.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsImageAccess.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace NtfsOpsTest {

using namespace Tovra;
using Bytes = std::vector<std::uint8_t>;

// Bytes of a file's content, different for each seed.
inline Bytes contentOf(std::size_t n, std::uint8_t seed)
{
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 13 + (i >> 8));
    return bytes;
}

inline std::string narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// Installed as the image access.
class Neighbours : public NtfsImageAccess {
public:
    bool isImage(ClonePoint* p) override { return p != nullptr && p == point; }
    std::size_t imageRead(ClonePoint*, void* buffer, std::uint16_t n) override
    {
        if (position < 0 || position >= static_cast<std::int64_t>(image.size()))
            return 0;
        const std::size_t got = std::min<std::size_t>(n, image.size() - static_cast<std::size_t>(position));
        std::memcpy(buffer, image.data() + position, got);
        position += static_cast<std::int64_t>(got);
        return got;
    }
    void setImagePosition(ClonePoint*, std::int64_t p) override
    {
        if (p >= 0 && p <= static_cast<std::int64_t>(image.size()))
            position = p;
    }
    std::int64_t getImagePosition(ClonePoint*) override { return position; }
    ClonePoint* point = nullptr;
    Bytes image;
    std::int64_t position = 0;
};

class RecordingListener : public NtfsFileOperationProgressListener {
public:
    void deletionsStarted() override { calls.push_back("deletionsStarted"); }
    void deletingFile(const std::u16string& name) override { calls.push_back("deletingFile " + narrow(name)); }
    void deletionsFinished() override { calls.push_back("deletionsFinished"); }
    void additionsStarted() override { calls.push_back("additionsStarted"); }
    void addingFile(const std::u16string& name, std::int64_t size) override
    {
        calls.push_back("addingFile " + narrow(name) + " " + std::to_string(size));
    }
    void addingDirectory(const std::u16string& name) override { calls.push_back("addingDirectory " + narrow(name)); }
    void additionsFinished() override { calls.push_back("additionsFinished"); }
    std::vector<std::string> calls;
};

} // namespace NtfsOpsTest
