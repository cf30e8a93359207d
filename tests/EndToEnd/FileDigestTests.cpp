// The digests the runs compare images by: the SHA-256 is sha256sum's, and
// the content digest tells files apart exactly by their bytes, holes or not.
#include "ImagingRun.h"
#include "TestSupport/FileDigest.h"

#include <fstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

void writeAt(const fs::path& file, std::uint64_t offset, const std::string& bytes)
{
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(FileDigest, SparseAndDenseFilesOfTheSameBytesDigestAlikeAndOneByteTellsThemApart)
{
    ProgramFolder folder;
    // Data between holes, a block of zeros written out, data at the end.
    const fs::path sparse = folder.makeImage("sparse.img", (8 << 20) + 100);
    writeAt(sparse, 3 << 20, randomBytes(10000, 1));
    writeAt(sparse, 5 << 20, std::string(8192, '\0'));
    writeAt(sparse, 8 << 20, randomBytes(100, 2));
    const fs::path dense = folder.file("dense.img");
    writeFile(dense, readFile(sparse));

    const ProgramResult sum = runTool({"sha256sum", sparse.string()});
    ASSERT_EQ(sum.exitCode, 0);
    EXPECT_EQ(TestSupport::sha256Of(sparse), sum.output.substr(0, 64));
    EXPECT_EQ(TestSupport::sha256Of(dense), sum.output.substr(0, 64));
    // A range: the hole before the data and the data.
    writeFile(folder.file("range.bin"), std::string(1 << 20, '\0') + randomBytes(10000, 1));
    const ProgramResult range = runTool({"sha256sum", folder.file("range.bin").string()});
    EXPECT_EQ(TestSupport::sha256Of(sparse, 2 << 20, (1 << 20) + 10000), range.output.substr(0, 64));
    const std::string digest = TestSupport::contentDigest(sparse);
    EXPECT_EQ(TestSupport::contentDigest(dense), digest);

    const struct {
        const char* what;
        std::uint64_t at;
    } changes[] = {{"in a hole", 1 << 20}, {"in the data", (3 << 20) + 5000}, {"in the zeros written out", 5 << 20},
                   {"the last byte", (8 << 20) + 99}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const fs::path changed = folder.file("changed.img");
        fs::copy_file(sparse, changed, fs::copy_options::overwrite_existing);
        writeAt(changed, c.at, "\x01");
        EXPECT_NE(TestSupport::contentDigest(changed), digest);
        EXPECT_NE(TestSupport::sha256Of(changed), TestSupport::sha256Of(sparse));
    }
    // Zeros beyond the end are bytes too.
    fs::resize_file(dense, fs::file_size(dense) + 1);
    EXPECT_NE(TestSupport::contentDigest(dense), digest);
}

} // namespace
} // namespace Tovra::Testing
