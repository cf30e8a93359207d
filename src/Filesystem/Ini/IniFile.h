// INI-style text files: bracketed sections of "name = data" lines, read
// into memory, looked up, changed and written back in the same layout,
// comments included. Kept with the file-access layer, whose streams it
// reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {
class LfoStream;
}

namespace Tovra::Utilities {

class UCS2BinaryStreamTranslator;

// One line: a comment line or a line that does not parse has an empty value
// and data and the whole text as its comment.
class Line {
public:
    Line(std::u16string value, std::u16string data, std::u16string comment)
        : value_(std::move(value)), data_(std::move(data)), comment_(std::move(comment))
    {
    }

    const std::u16string& getValue() const noexcept { return value_; }
    const std::u16string& getData() const noexcept { return data_; }
    const std::u16string& getComment() const noexcept { return comment_; }

private:
    std::u16string value_;
    std::u16string data_;
    std::u16string comment_;
};

class Section {
public:
    Section(std::u16string name, std::u16string comment) : name_(std::move(name)), comment_(std::move(comment)) {}

    const std::u16string& getName() const noexcept { return name_; }
    const std::u16string& getComment() const noexcept { return comment_; }
    const std::vector<std::shared_ptr<Line>>& getLines() const noexcept { return lines_; }

    // The first line whose value equals value without regard to case.
    bool findLine(const std::u16string& value, std::size_t& index) const;
    // Valid while the section holds the line.
    Line* getLine(const std::u16string& value) const;
    bool lookup(const std::u16string& value, std::u16string& data, std::u16string& comment) const;
    bool getLineAt(std::size_t index, std::u16string& value, std::u16string& data, std::u16string& comment) const;
    bool setLineAt(std::size_t index, const std::u16string& value, const std::u16string& data,
                   const std::u16string& comment);
    bool removeLine(const std::u16string& value);
    bool removeLineAt(std::size_t index);
    void addLine(std::shared_ptr<Line> line);

private:
    std::u16string name_;
    std::u16string comment_;
    std::vector<std::shared_ptr<Line>> lines_;
};

class IniFile {
public:
    explicit IniFile(std::shared_ptr<Filesystem::LfoStream> stream);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // From the stream's position, in the encoding its byte-order mark names.
    bool load();
    // In the code page (a byte-order mark is skipped); false at once for a
    // code page the system does not accept.
    bool load(std::uint32_t codePage);
    // True when at least one section was read. Loading appends to the
    // model; a line outside any section stops it with false.
    bool load(const std::shared_ptr<UCS2BinaryStreamTranslator>& translator);

    // Over the whole stream, in the encoding the byte-order mark at the
    // start of the stream names; that mark is written again.
    bool save();
    // In the code page, without a byte-order mark.
    bool save(std::uint32_t codePage);
    // Writes from the start of the stream and cuts it after the text; false
    // when the stream does not take every byte.
    bool save(const std::shared_ptr<UCS2BinaryStreamTranslator>& translator);

    // The first section whose name equals name without regard to case.
    std::shared_ptr<Section> getSection(const std::u16string& name) const;
    // Right after after; at the end when after is not in the model.
    void insertSectionAfter(const std::shared_ptr<Section>& after, std::shared_ptr<Section> section);
    const std::vector<std::shared_ptr<Section>>& getSections() const noexcept { return sections_; }
    const std::vector<std::u16string>& getHeaderLines() const noexcept { return headerLines_; }

    // Sections and lines on the standard output.
    void dump() const;

private:
    enum class LineResult { ok, outsideSection };

    LineResult addBodyLine(const std::u16string& line);
    bool writeModel(UCS2BinaryStreamTranslator& translator) const;
    bool saveFromStart(const std::shared_ptr<UCS2BinaryStreamTranslator>& translator, bool writeSignature);

    std::shared_ptr<Filesystem::LfoStream> stream_;
    std::vector<std::u16string> headerLines_;
    std::vector<std::shared_ptr<Section>> sections_;
    std::shared_ptr<Section> current_;
};

} // namespace Tovra::Utilities
