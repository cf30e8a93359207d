// Digests of files for tests to compare, computed in the test with OpenSSL
// (link OpenSSL::Crypto) instead of a sha256sum per file: the holes of a
// sparse disk image are skipped unread.
#pragma once

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

namespace detail {

class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr); }

    void add(const void* data, std::size_t size) { EVP_DigestUpdate(context_.get(), data, size); }

    std::string hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &size);
        std::string text;
        char pair[3];
        for (unsigned int i = 0; i < size; ++i) {
            std::snprintf(pair, sizeof pair, "%02x", digest[i]);
            text += pair;
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

class OpenFile {
public:
    explicit OpenFile(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return fd_; }

    std::uint64_t size() const
    {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }

    // Calls take(offset, bytes, size) for consecutive pieces of at most 1 MiB
    // of the range that hold data; holes (where the filesystem tells them)
    // are left out. False when a read fails.
    template <typename Take>
    bool eachDataPiece(std::uint64_t from, std::uint64_t to, Take take) const
    {
        std::vector<unsigned char> buffer(1 << 20);
        for (std::uint64_t at = from; at < to;) {
            std::uint64_t end = to;
            const off_t data = ::lseek(fd_, static_cast<off_t>(at), SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                return true;
            if (data >= 0) {
                at = static_cast<std::uint64_t>(data);
                const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
                if (hole >= 0)
                    end = std::min(end, static_cast<std::uint64_t>(hole));
            }
            // Without SEEK_DATA the rest is read as data.
            while (at < end) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
                const ssize_t got = ::pread(fd_, buffer.data(), want, static_cast<off_t>(at));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return false;
                take(at, buffer.data(), static_cast<std::size_t>(got));
                at += static_cast<std::uint64_t>(got);
            }
        }
        return true;
    }

private:
    int fd_;
};

} // namespace detail

// The SHA-256 of the bytes at offset..offset+length-1 of the file (as
// sha256sum prints it), or "unreadable: " and the path.
inline std::string sha256Of(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length)
{
    const detail::OpenFile in(file);
    if (in.fd() < 0 || offset + length > in.size())
        return "unreadable: " + file.string();
    static const std::vector<unsigned char> zeros(1 << 20);
    detail::Sha256 sum;
    std::uint64_t next = offset;
    const auto zerosUpTo = [&](std::uint64_t at) {
        for (; next < at; next += std::min<std::uint64_t>(zeros.size(), at - next))
            sum.add(zeros.data(), static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), at - next)));
    };
    const bool read = in.eachDataPiece(offset, offset + length,
                                       [&](std::uint64_t at, const unsigned char* bytes, std::size_t size) {
                                           zerosUpTo(at);
                                           sum.add(bytes, size);
                                           next = at + size;
                                       });
    if (!read)
        return "unreadable: " + file.string();
    zerosUpTo(offset + length);
    return sum.hex();
}

// The SHA-256 of the whole file, as sha256sum prints it.
inline std::string sha256Of(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? "unreadable: " + file.string() : sha256Of(file, 0, size);
}

// A digest of what the file holds, equal for two files exactly when they
// hold the same bytes (zero blocks and holes alike): SHA-256 over each 4 KiB
// block that is not all zero, with its offset, then the size. It reads only
// the data extents, so "unchanged" costs what a sparse image's data costs.
inline std::string contentDigest(const std::filesystem::path& file)
{
    constexpr std::uint64_t kBlock = 4096;
    const detail::OpenFile in(file);
    if (in.fd() < 0)
        return "unreadable: " + file.string();
    const std::uint64_t size = in.size();
    static const unsigned char zeros[kBlock] = {};
    detail::Sha256 sum;
    std::vector<unsigned char> block(kBlock);
    std::uint64_t filled = 0; // bytes of block gathered
    std::uint64_t blockAt = 0;
    const auto finishBlock = [&] {
        if (filled != 0 && std::memcmp(block.data(), zeros, kBlock) != 0) {
            unsigned char offset[8];
            for (int i = 0; i < 8; ++i)
                offset[i] = static_cast<unsigned char>(blockAt >> (8 * i));
            sum.add(offset, sizeof offset);
            sum.add(block.data(), kBlock);
        }
        std::fill(block.begin(), block.end(), 0);
        filled = 0;
    };
    const bool read = in.eachDataPiece(0, size, [&](std::uint64_t at, const unsigned char* bytes, std::size_t count) {
        while (count > 0) {
            const std::uint64_t start = at - at % kBlock;
            if (filled != 0 && start != blockAt)
                finishBlock();
            blockAt = start;
            const std::size_t within = static_cast<std::size_t>(at - start);
            const std::size_t n = std::min<std::size_t>(count, kBlock - within);
            std::memcpy(block.data() + within, bytes, n);
            filled = within + n;
            at += n;
            bytes += n;
            count -= n;
            if (filled == kBlock)
                finishBlock();
        }
    });
    if (!read)
        return "unreadable: " + file.string();
    finishBlock();
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(size >> (8 * i));
    sum.add(length, sizeof length);
    return sum.hex();
}

} // namespace TestSupport
