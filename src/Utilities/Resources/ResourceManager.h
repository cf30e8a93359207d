// The message resources service: every message text is fetched through it.
#pragma once

#include "Core/CorvaneObject.h"
#include "Utilities/ResourceCommands.h"
#include "Utilities/Resources/ZipExtractor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Utilities {

class StringTable;

// Told by a component that keeps a trailer of its own at the end of the
// executable, so that a resource block goes in front of that trailer.
class ExeLengthReporter {
public:
    virtual ~ExeLengthReporter() = default;
    // Length in bytes of the executable's own content; below 0 when unknown.
    virtual std::int32_t getExeLength() = 0;
};

class ResourceManager : public Corvane::CorvaneObject, public ZipExtractorCallback, public ResourceCommands {
public:
    // Copy of one message table entry; the texts are not copied.
    struct Entry {
        const char* idName;
        std::uint64_t id;
        const char* text;
    };

    static constexpr std::int32_t kDefaultResBlockSize = 0x80000;

    // Merges every registered message table.
    ResourceManager();
    ~ResourceManager() override;
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    const char* getName() const override;

    // UCS-2 text of the id; the stub for an unknown id or an empty text.
    virtual std::u16string getString(std::uint32_t id);
    // Narrow (UTF-8) text of the id; for an unknown id the stub when stub is
    // set, else "there is no error string".
    virtual std::string getString(std::uint32_t id, bool stub);
    // Narrow text of the message with this id name; the stub when unknown.
    virtual std::string getString(const std::string& idName);
    // Writes every message of the registered tables as a .po template.
    bool exportPo(const std::string& fileName) override;
    // Writes "<executable>.out.exe": the executable with the file inserted as
    // resource block. Stops at any file it cannot open or create; false then.
    bool addResources(const std::string& fileName) override;
    std::string lastFailure() const override;
    // Loads the translation catalogue of the user's language; false when none.
    virtual bool loadCatalog();
    virtual std::u16string getStringStubUcs2(std::uint32_t id);
    virtual std::string getStringStub(std::uint32_t id);
    virtual std::string getStringStub(const std::string& idName);

    void addStringTable(const StringTable& table);
    bool updateStringsFromBlob(const std::uint8_t* data, std::size_t size);
    void addExeLengthReporter(ExeLengthReporter* reporter);

    // Reads the end of the executable and finds the archive in it.
    bool loadResourceBlock();
    // Total length of the executable and where a resource block is inserted.
    bool getExeLengths(std::int32_t& total, std::int32_t& start);

    const std::vector<Entry>& getEntries() const { return entries_; }

    // Archive callbacks: the data of the last file entry is kept.
    bool onDirectory(const char* name) override;
    bool onFileBegin(const char* name, std::uint32_t uncompressedSize) override;
    bool onFileData(const std::uint8_t* data, std::uint32_t count) override;
    bool onFileEnd(const char* name, std::uint16_t time, std::uint16_t date, std::uint32_t flags) override;
    bool onFileAttributes(const char* name, std::uint32_t attributes) override;
    void onCommentLine(const char* line) override;

private:
    const char* findCatalogTextFor(const Entry* entry, const char* idName) const;

    std::vector<Entry> entries_;
    std::vector<std::uint8_t> catalogBuffer_;
    std::size_t catalogCapacity_ = 0;
    // Records why a command failed: what, the file, and errno's text.
    bool fail(const char* what, const std::string& fileName);

    std::string failure_;
    std::vector<std::uint8_t> resourceBlock_;
    std::size_t archiveOffset_ = 0;
    std::size_t archiveLength_ = 0;
    std::string catalogName_;
    std::string defaultText_;
    std::vector<ExeLengthReporter*> exeLengthReporters_;
};

} // namespace Tovra::Utilities
