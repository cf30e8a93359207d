#include "OpticalMedia/Iostream/fstream.h"

#include "Platform/HostFiles.h"

namespace Iostream {

namespace {

// Attaches a new buffer and opens it; a failed open leaves fail and bad.
filebuf* openInto(ios& stream, const char* path, int mode, int share)
{
    auto* file = new filebuf;
    stream.init(file, mode);
    file->Release();
    if (file->open(path, mode, share) == nullptr)
        stream.clear(kFailBit | kBadBit);
    return file;
}

void closeStream(ios& stream, filebuf* file)
{
    if (file->close() != nullptr)
        stream.clear(0);
    else
        stream.setstate(kFailBit);
}

}

ifstream::ifstream(const char* path, int mode, int share)
    : mFile(openInto(*this, path, (mode | kIn) | ((mode & kOut) ? 0 : kNoCreate), share))
{
}

ifstream::~ifstream() = default;

void ifstream::close()
{
    closeStream(*this, mFile);
}

ofstream::ofstream(const char* path, int mode, int share) : mFile(openInto(*this, path, mode | kOut, share)) {}

ofstream::~ofstream() = default;

void ofstream::close()
{
    closeStream(*this, mFile);
}

fstream::fstream(const char* path, int mode, int share) : mFile(openInto(*this, path, mode | kIn | kOut, share)) {}

fstream::~fstream() = default;

void fstream::close()
{
    closeStream(*this, mFile);
}

std::int64_t fileSize(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return -1;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

}
