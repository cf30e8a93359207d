// One image stream over a first file and its span files: writes cut at the
// span size or when a volume is full, reads that run on into the next file,
// and seeks to any image position.
#pragma once

#include "tovra/src/core/format/ImageLayout/ImageFrameWriter.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Tovra {

class ClonePoint;
class deviceCommand;

inline constexpr std::uint64_t kDefaultSpanSplit = 0x76C00000;

enum class SpanNaming { Auto, Tvs, Numbered };

struct SpanRecord {
    std::string name;
    std::uint64_t start = 0;
    // Image position of the file's last byte; 0 while it is written.
    std::uint64_t end = 0;
    std::uint32_t spanValue = 0;
};

class SpanImage : public ImageSink {
public:
    // The point gives the settings, the device carries the files.
    SpanImage(ClonePoint& point, deviceCommand& device, std::string firstName, std::uint32_t timeStamp,
              SpanNaming naming);
    ~SpanImage() override;

    // The first file, created (3) or opened for reading (1). False when the
    // device cannot open it.
    bool open(int mode);
    void close();

    // The image's write: raises when the bytes cannot all be stored.
    void write(const void* bytes, std::size_t count) override;
    std::uint64_t getPosition() override { return position_; }
    void setPosition(std::uint64_t position) override { setTovPos(position); }

    // Positions advanced; 0 under "Corvane::noWrite".
    std::size_t tovWrite(const void* bytes, std::size_t count);
    // Bytes read, running on into the next files; short only at the image's end.
    std::size_t tovRead(void* bytes, std::size_t count);
    std::uint64_t setTovPos(std::uint64_t position);

    // Oldest file first.
    const std::vector<SpanRecord>& spans() const noexcept { return spans_; }
    // The span table's entries, most recent file first; none when never cut.
    std::vector<SpanTableEntry> spanTable() const;
    const std::string& currentName() const noexcept { return name_; }
    std::uint64_t getSpanStart() const noexcept { return spanStart_; }
    // Image time stamp + number of the current span.
    std::uint32_t getSpanValue() const noexcept { return spanValue_; }
    // The value the next file written takes, as the image counts its
    // spans; without it, the current value + 1.
    void setNextSpanValue(std::function<std::uint32_t()> next) { nextSpanValue_ = std::move(next); }
    std::uint64_t getEndOfImage() const noexcept { return endOfImage_; }
    // Where the image read ends (its drive data tells); 0 when unknown.
    void setExpectedEnd(std::uint64_t end) noexcept { expectedEnd_ = end; }

    // Every file of an image read up to end is there, in order and whole:
    // the first one missing or cut short is named with its message. Only
    // the span headers are read; the position is kept.
    void checkSpansTo(std::uint64_t end);

    // Where an image whose drive data does not tell its end (a disc set)
    // ends: its files are walked until one ends with the end record. The
    // position is kept.
    std::uint64_t endOfLastFile();

    // The names of the current file and of every later file of the image,
    // walked by name until a file ends with the end record or the next one
    // is not the next span; older images (no end record) give the current
    // file alone. A file that cannot be opened is named in the error. The
    // position is kept.
    std::vector<std::string> filesFromCurrent(bool hasEndRecord);

    // The next file's name under the image's scheme.
    std::string nextName(const std::string& name, bool writing, bool threeDigits = false) const;

private:
    class PromptTarget;
    std::uint64_t moveSequentially(std::uint64_t position);
    // The name of the file of the span with that value after name's.
    std::string spanName(const std::string& name, bool writing, std::uint32_t value) const;
    std::uint64_t toSpanFilePos(std::uint64_t position) const
    {
        return spanStart_ == 0 ? position : position - spanStart_ + kSpanHeaderSize;
    }
    void ensureFirstRecord();
    // Raises when a written file cannot be closed whole.
    void closeFile();
    void WriteSpanHeader(std::size_t needed);
    bool openSpanForReading(std::size_t index);
    bool nextSpanForReading();
    // 0 when the open file is the span with that value starting at start,
    // else the error that says what the file is.
    std::uint32_t spanHeaderFault(std::uint32_t expectedValue, std::uint64_t start);
    // 0 when the file is the span with that value (it is then open), else
    // what the file is; kSpanFileMissing when it cannot be opened.
    std::uint32_t openAsSpan(const std::string& name, std::uint32_t expectedValue);
    void takeSpan(const std::string& name, std::uint32_t value);
    // The next file created under the name, with room for needed bytes.
    bool createSpan(const std::string& name, std::size_t needed, bool ask);
    // The interface's spanning prompt for the file after the last one; false
    // when it has none and nobody can be asked.
    bool askForSpan(const std::string& name, bool reading, std::uint32_t value, std::size_t needed);
    bool spanningEnabled();
    // The image goes to a multicast session.
    bool multicast() const;
    // "Not Enough Room On Drive %c" for the name's drive letter (a blank
    // without one).
    void showNotEnoughRoom(const std::string& name);
    // The first file of the name's directory that is the span with that
    // value (it is then open), or empty.
    std::string findSpanInDirectory(const std::string& name, std::uint32_t expectedValue);
    void readSpanSettings();
    bool fileExists(const std::string& name);

    ClonePoint& point_;
    deviceCommand& device_;
    std::string name_;
    // What the device said when a span's header could not be read.
    std::string headerReadError_;
    std::uint32_t timeStamp_;
    SpanNaming naming_;
    int mode_ = 0;
    bool isOpen_ = false;
    std::uint64_t position_ = 0;
    std::uint64_t spanStart_ = 0;
    std::uint64_t splitBase_ = 0;
    std::uint64_t endOfImage_ = 0;
    std::uint64_t expectedEnd_ = 0;
    std::uint32_t spanValue_;
    std::function<std::uint32_t()> nextSpanValue_;
    std::size_t current_ = 0;
    std::vector<SpanRecord> spans_;
    // The span settings of a written image, read when it is opened.
    bool spanning_ = false;
    std::uint64_t split_ = kDefaultSpanSplit;
};

} // namespace Tovra
