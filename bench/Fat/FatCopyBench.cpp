// The FAT copy's capture walk and rebuild over a FAT32 volume file that
// mkfs.fat makes and mcopy fills about half full: used bytes per second.
// Capture into records uncompressed and at the fast levels (the records
// compressed on all cores, as a capture writes them); restore from the
// uncompressed records onto a second volume file. The volume is
// TOVRA_BENCH_MIB (default 256) in TOVRA_BENCH_DIR (default the
// temporary folder).
#include "tovra/src/core/drivers/Fat/FatCapture.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/drivers/Fat/FatRebuild.h"
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/ParallelRecordCompressor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Tovra;

std::uint64_t benchMib()
{
    const char* mib = std::getenv("TOVRA_BENCH_MIB");
    return mib ? std::strtoull(mib, nullptr, 10) : 256;
}

std::filesystem::path benchDir()
{
    const char* dir = std::getenv("TOVRA_BENCH_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
}

class FileVolume : public FatSectorDevice {
public:
    explicit FileVolume(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDWR)) {}
    ~FileVolume() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes) override
    {
        const auto n = static_cast<ssize_t>(count) * 512;
        return ::pread(fd_, bytes, static_cast<std::size_t>(n), static_cast<off_t>(sector * 512)) == n;
    }
    bool write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes) override
    {
        const auto n = static_cast<ssize_t>(count) * 512;
        return ::pwrite(fd_, bytes, static_cast<std::size_t>(n), static_cast<off_t>(sector * 512)) == n;
    }
    bool verify(std::uint64_t, std::uint32_t) override { return true; }

private:
    int fd_;
};

// The source volume, made once: its path, parsed geometry and used bytes.
struct SourceVolume {
    std::filesystem::path path;
    std::uint8_t boot[512] = {};
    FatPartInfo info;
    std::uint64_t usedBytes = 0;
    bool made = false;
};

SourceVolume& source()
{
    static SourceVolume volume = [] {
        SourceVolume v;
        v.path = benchDir() / "tovra-fat-bench.img";
        const std::uint64_t mib = benchMib();
        const std::filesystem::path data = benchDir() / "tovra-fat-bench-files";
        std::filesystem::create_directories(data);
        // Half text, half noise, in files of 4 MiB and a few small ones.
        std::uint32_t seed = 1;
        const std::uint64_t files = std::max<std::uint64_t>(mib / 8, 1);
        for (std::uint64_t f = 0; f < files; ++f) {
            std::string bytes(4 << 20, '\0');
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                seed = seed * 1103515245u + 12345u;
                bytes[i] = f % 2 ? static_cast<char>(seed >> 16) : "a FAT volume in files "[i % 22];
            }
            std::ofstream(data / ("F" + std::to_string(f) + ".BIN"), std::ios::binary) << bytes;
            std::ofstream(data / ("small" + std::to_string(f) + ".txt"), std::ios::binary) << "small file\n";
            v.usedBytes += bytes.size() + 11;
        }
        const std::string command = "rm -f '" + v.path.string() + "' && truncate -s " + std::to_string(mib) + "M '" +
                                    v.path.string() + "' && mkfs.fat -F 32 '" + v.path.string() +
                                    "' >/dev/null && mcopy -i '" + v.path.string() + "' '" + data.string() +
                                    "'/* ::/ >/dev/null 2>&1";
        v.made = std::system(command.c_str()) == 0;
        std::filesystem::remove_all(data);
        if (!v.made)
            return v;
        std::ifstream in(v.path, std::ios::binary);
        in.read(reinterpret_cast<char*>(v.boot), 512);
        std::uint64_t flags = 0;
        std::uint8_t id = 0x0C;
        v.made = ReadBiosParameterBlock(v.info, v.boot, 0, mib * 2048, flags, id, Fat12Overflow::ReadAsFat16).result == 0;
        return v;
    }();
    return volume;
}

// Records as a capture sends them: file data compressed at the level.
class RecordBuffer : public FatRecordSink, public FatRecordSource {
public:
    explicit RecordBuffer(int level, bool keep)
        : keep_(keep),
          compressor_(level, ImageKey{},
                      [this](const std::uint8_t* record, std::size_t length) { take(record, length); })
    {
    }
    void send(std::uint8_t type, std::uint8_t sub, std::uint8_t byte2, const std::uint8_t* data,
              std::uint16_t length) override
    {
        record_.assign(10 + std::size_t{length}, 0);
        record_[0] = type, record_[1] = sub, record_[2] = byte2;
        Core::storeLittleEndian32(record_.data() + 4, 0x012F18D8);
        std::memcpy(record_.data() + 10, data, length);
        compressor_.submit(record_.data(), length);
    }
    void finish() { compressor_.finish(); }
    std::uint64_t bytes() const { return written_; }

    std::uint64_t position() override { return at_; }
    void setPosition(std::uint64_t position) override { at_ = position; }
    std::size_t read(std::uint8_t* out, std::size_t count) override
    {
        const std::size_t n = at_ >= stream_.size() ? 0 : std::min<std::size_t>(count, stream_.size() - at_);
        std::memcpy(out, stream_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    void take(const std::uint8_t* record, std::size_t length)
    {
        written_ += length;
        if (keep_)
            stream_.insert(stream_.end(), record, record + length);
    }

    bool keep_;
    std::vector<std::uint8_t> record_;
    std::vector<std::uint8_t> stream_;
    std::uint64_t written_ = 0;
    std::size_t at_ = 0;
    ParallelRecordCompressor compressor_;
};

void capture(SourceVolume& v, RecordBuffer& out)
{
    FileVolume device(v.path);
    FatPartInfo info = v.info;
    FatSourceVolume volume(info, device, 0);
    FatCapture walk(volume, &out, nullptr, nullptr, FatCaptureOptions{});
    walk.sendBoot(v.boot);
    walk.QrSendDir();
    std::vector<std::uint8_t> reserved(32 * 512);
    device.read(0, 32, reserved.data());
    walk.sendReserved(reserved.data());
    walk.sendBoot(v.boot);
    out.finish();
}

// state.range(0): the image's compression level: 0 none, 2 "-Z" (LZW3),
// 3 "-Z1" (zlib 1, the fast level).
void BM_FatCapture(benchmark::State& state)
{
    SourceVolume& v = source();
    if (!v.made) {
        state.SkipWithError("mkfs.fat or mcopy failed");
        return;
    }
    std::uint64_t image = 0;
    for (auto _ : state) {
        RecordBuffer out(static_cast<int>(state.range(0)), false);
        try {
            capture(v, out);
        } catch (const GError& e) {
            state.SkipWithError(e.getText().c_str());
            return;
        }
        image = out.bytes();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * v.usedBytes));
    state.counters["image_MiB"] = static_cast<double>(image) / (1 << 20);
    state.counters["used_MiB"] = static_cast<double>(v.usedBytes) / (1 << 20);
}
BENCHMARK(BM_FatCapture)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FatRestore(benchmark::State& state)
{
    SourceVolume& v = source();
    if (!v.made) {
        state.SkipWithError("mkfs.fat or mcopy failed");
        return;
    }
    RecordBuffer stream(0, true);
    capture(v, stream);
    const std::filesystem::path target = benchDir() / "tovra-fat-bench-restored.img";
    const std::uint64_t sectors = benchMib() * 2048;
    std::filesystem::remove(target);
    std::ofstream(target).close();
    std::filesystem::resize_file(target, sectors * 512);
    for (auto _ : state) {
        stream.setPosition(0);
        FatRecordReader reader(stream, 0, ImageKey{});
        reader.CloneReceiveBoot();
        FileVolume device(target);
        FatPartInfo destination;
        init_dst_bpbx(destination, v.info.bpbx, FatKind::Fat32, 0, sectors, 63, 255, 0, false);
        const std::vector<std::uint64_t> none;
        FatDestinationVolume volume(destination, device, 0, &none, FatRebuildOptions{});
        volume.QrIniFAT();
        FatStreamFlags flags;
        flags.sourceFat32 = true;
        FatImageTreeInput input(reader, flags);
        volume.rebuild(input, nullptr, nullptr);
        reader.CloneReceiveReserved();
        std::vector<std::uint8_t> reserved(reader.data(), reader.data() + 32 * 512);
        reader.CloneReceiveBoot();
        volume.QrCopyFAT();
        volume.QrSendReserved(reserved.data(), 0, 0);
        volume.QrSendBoot(reader.data(), true);
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * v.usedBytes));
}
BENCHMARK(BM_FatRestore)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
