// The Content-Range value of a web server's answer, and the verdict on the
// answer it comes with: any text parses to a range inside its file or not
// at all, and an answer taken holds the bytes asked for and ends where its
// range does.
#include "Filesystem/Http/HttpLfoStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra::Filesystem;
    const std::string value(reinterpret_cast<const char*>(data), size);
    ContentRange range;
    if (parseContentRange(value, range)) {
        if (range.first >= 0 && (range.last < range.first || (range.total >= 0 && range.last >= range.total)))
            std::abort();
        if (range.first < 0 && (range.last != -1 || range.total < 0))
            std::abort();
    }
    const std::int64_t length = size > 0 ? static_cast<std::int64_t>(data[0]) * 1000 - 1 : -1;
    const std::int64_t known = size > 1 ? static_cast<std::int64_t>(data[1]) * 100 : HttpSession::kUnknownLength;
    for (const int status : {200, 206, 404, 416, 500}) {
        for (const std::int64_t first : {std::int64_t{0}, range.first, range.first + 1}) {
            if (first < 0)
                continue;
            const DownloadAnswer answer = judgeDownloadAnswer(status, value, length, first, known);
            if (answer.kind != DownloadAnswer::Kind::Body)
                continue;
            if (status == 206 && (range.first != first || answer.answerEnd != range.last + 1))
                std::abort();
            if (status == 416 && answer.answerEnd != first)
                std::abort();
            if (status == 200 && first != 0)
                std::abort();
            if (status != 200 && status != 206 && status != 416)
                std::abort();
        }
    }
    return 0;
}
