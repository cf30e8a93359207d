// Uncompressed image-file transfers through the device stacks of the file
// target device: the aligned 1 MiB buffer and the double buffer, writing
// and then reading one image file. The size is TOVRA_BENCH_MIB (default
// 64) and the folder TOVRA_BENCH_DIR (default the temporary folder); see
// tools/bench/image-file-io.sh, which runs dd bs=1M beside it.
#include "ComplexStream/AlignBufferedImageFileDevice.h"
#include "ComplexStream/DoubleBufferedImageFileDevice.h"
#include "ComplexStream/LfoImageFileDevice.h"

#include "ComplexStream/HostLfo.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace Tovra;

// Builds a stack of image-file devices over a host folder, pushes pieces of a constant fill byte
// through it and times the pass. benchBytes sets the amount and volumeState the folder; stack then
// opens one file name, either truncated for writing or as it stands for reading, so a writer has
// to be closed before a reader opens the file. The benchmarks differ in which of the two passes
// lies inside the timed loop.
constexpr std::size_t kPiece = 33000; // the copy drivers' transfer size
// The piece size does not divide this, so transfers straddle multiples of it: 31 pieces make
// 1,023,000 bytes, and of the 32nd 25,576 bytes lie before the 1 MiB mark and 7,424 after it.
constexpr std::uint64_t kBuffer = 1 << 20;

std::uint64_t benchBytes()
{
    const char* mib = std::getenv("TOVRA_BENCH_MIB");
    // The shift applies to the chosen count, set or default: 64 becomes 67,108,864 bytes. Text
    // without a leading number parses as 0, and then the transfer loops make no call.
    return (mib ? std::strtoull(mib, nullptr, 10) : 64) << 20;
}

std::shared_ptr<Testing::HostVolumeState> volumeState()
{
    auto state = std::make_shared<Testing::HostVolumeState>();
    const char* dir = std::getenv("TOVRA_BENCH_DIR");
    state->root = dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    return state;
}

// Any kind but 0 gets the double buffer. With create false the file must exist already, so a
// reading stack depends on an earlier writing one. The file name is spelled out again where the
// benchmarks remove the file, and these must stay the same.
ComplexStream::ImageFileDeviceRef stack(int kind, Filesystem::LfoFilesystemRef volume, bool create)
{
    Filesystem::PathComponents path{u"tovra-bench.img"};
    auto stream = volume->openFile(path,
                                   create ? Filesystem::lfoReadWriteTruncateOrCreate : Filesystem::lfoReadOpenExisting,
                                   {}, 0, 0);
    auto file = std::make_shared<ComplexStream::LfoImageFileDevice>(volume, path, stream);
    if (kind == 0)
        return std::make_shared<ComplexStream::AlignBufferedImageFileDevice>(file, kBuffer, false, kBuffer);
    return std::make_shared<ComplexStream::DoubleBufferedImageFileDevice>(file, kBuffer, 2);
}

// state.range(0): 0 aligned buffer, 1 double buffer.
void BM_ImageFileWriteThenRead(benchmark::State& state)
{
    // Declared first and so destroyed last, after the volume and the devices made in the loop.
    Corvane::CorvaneMgr manager(false);
    manager.addObject(new Utilities::ConfigurationServer(), false);
    auto vstate = volumeState();
    auto volume = std::make_shared<Testing::HostVolume>(vstate);
    const std::uint64_t total = benchBytes();
    std::vector<std::uint8_t> piece(kPiece, 0x5A);
    for (auto _ : state) {
        auto writer = stack(static_cast<int>(state.range(0)), volume, true);
        // The last piece is cut to what is left: 64 MiB takes 2,033 full pieces and one of 19,864
        // bytes.
        for (std::uint64_t done = 0; done < total; done += kPiece)
            writer->write(piece.data(), std::min<std::uint64_t>(kPiece, total - done), false, false);
        // Inside the timed loop, so whatever closing costs counts towards the write.
        writer->close();
        auto reader = stack(static_cast<int>(state.range(0)), volume, false);
        for (std::uint64_t done = 0; done < total; done += kPiece)
            benchmark::DoNotOptimize(
                reader->read(piece.data(), std::min<std::uint64_t>(kPiece, total - done), false, true));
        reader->close();
    }
    std::filesystem::remove(vstate->root / "tovra-bench.img");
    // Twice the total, since each iteration writes every byte and reads it back.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * total));
}
BENCHMARK(BM_ImageFileWriteThenRead)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Writing alone and reading alone, so each rate stands beside dd's.
void BM_ImageFileWrite(benchmark::State& state)
{
    Corvane::CorvaneMgr manager(false);
    manager.addObject(new Utilities::ConfigurationServer(), false);
    auto vstate = volumeState();
    auto volume = std::make_shared<Testing::HostVolume>(vstate);
    const std::uint64_t total = benchBytes();
    std::vector<std::uint8_t> piece(kPiece, 0x5A);
    for (auto _ : state) {
        auto writer = stack(static_cast<int>(state.range(0)), volume, true);
        for (std::uint64_t done = 0; done < total; done += kPiece)
            writer->write(piece.data(), std::min<std::uint64_t>(kPiece, total - done), false, false);
        writer->close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_ImageFileWrite)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ImageFileRead(benchmark::State& state)
{
    Corvane::CorvaneMgr manager(false);
    manager.addObject(new Utilities::ConfigurationServer(), false);
    auto vstate = volumeState();
    auto volume = std::make_shared<Testing::HostVolume>(vstate);
    const std::uint64_t total = benchBytes();
    std::vector<std::uint8_t> piece(kPiece, 0x5A);
    {
        // Written outside the timed loop, and through the aligned buffer whichever stack is to
        // read, so both arguments read a file prepared in the same way.
        auto writer = stack(0, volume, true);
        for (std::uint64_t done = 0; done < total; done += kPiece)
            writer->write(piece.data(), std::min<std::uint64_t>(kPiece, total - done), false, false);
        writer->close();
    }
    for (auto _ : state) {
        auto reader = stack(static_cast<int>(state.range(0)), volume, false);
        for (std::uint64_t done = 0; done < total; done += kPiece)
            benchmark::DoNotOptimize(
                reader->read(piece.data(), std::min<std::uint64_t>(kPiece, total - done), false, true));
        reader->close();
    }
    std::filesystem::remove(vstate->root / "tovra-bench.img");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_ImageFileRead)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
