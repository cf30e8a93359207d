#include "Utilities/Resources/ResourceManager.h"

#include "Core/ProgramFile.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/Locale.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/FormatConversions.h"
#include "Utilities/Resources/MsgCatalog.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "ResourceManager";
const char* const kDefaultText = "there is no error string";
const char* const kResBlockSizeKey = "ConfigurationServer::ResBlockSize";
constexpr std::uint32_t kProgramTable = 0x1B;
constexpr std::size_t kCopyPiece = 32768;
constexpr int kLanguageBufferSize = 32;

ConfigurationRef settings()
{
    ConfigurationRef ref;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(ref);
    return ref;
}

std::string stubFor(const std::string& what)
{
    std::string stub = "[" + what + "]:";
    for (int k = 0; k < 6; ++k) {
        const char digit = static_cast<char>('0' + k);
        stub += " arg";
        stub += digit;
        stub += "=\"%";
        stub += digit;
        stub += '"';
    }
    return stub;
}

// Texts of the program's own table are printf formats of their callers.
bool isPrintfFormat(const ResourceManager::Entry* entry)
{
    return entry == nullptr || ((entry->id >> 16) & 0xFFFFu) == kProgramTable;
}

std::string userLanguage()
{
    char buffer[kLanguageBufferSize] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buffer, kLanguageBufferSize - 1) <= 0 ||
        buffer[0] == '\0')
        return "en";
    return std::string(buffer);
}

// Size of an open file, or false when it cannot be told.
bool fileSize(std::ifstream& file, std::uint64_t& size)
{
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    if (end < 0 || !file)
        return false;
    size = static_cast<std::uint64_t>(end);
    return true;
}

bool readAll(std::ifstream& file, std::vector<std::uint8_t>& bytes)
{
    std::uint64_t size = 0;
    if (!fileSize(file, size) || size > std::numeric_limits<std::size_t>::max() / 2)
        return false;
    bytes.assign(static_cast<std::size_t>(size), 0);
    if (size != 0)
        file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return static_cast<std::uint64_t>(file.gcount()) == size || size == 0;
}

bool copyRange(std::ifstream& in, std::ofstream& out, std::uint64_t from, std::uint64_t to)
{
    std::vector<char> piece(kCopyPiece);
    in.clear();
    in.seekg(static_cast<std::streamoff>(from));
    for (std::uint64_t pos = from; pos < to;) {
        const auto count = static_cast<std::streamsize>(std::min<std::uint64_t>(to - pos, kCopyPiece));
        in.read(piece.data(), count);
        if (in.gcount() != count)
            return false;
        out.write(piece.data(), count);
        if (!out)
            return false;
        pos += static_cast<std::uint64_t>(count);
    }
    return true;
}

std::string escapePoText(const char* text)
{
    std::string escaped;
    for (const char* p = text ? text : ""; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '\r' || c == '\n') {
            escaped += ' ';
            continue;
        }
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

ResourceManager::ResourceManager() : defaultText_(kDefaultText)
{
    Tovra::Core::TraceScope scope(kClassName, "ctor");
    StringTableRegistry& registry = getStringTableRegistry();
    for (std::size_t i = 0; i < registry.size(); ++i) {
        if (const StringTable* table = registry.get(i))
            addStringTable(*table);
    }
}

ResourceManager::~ResourceManager()
{
    Tovra::Core::TraceScope scope(kClassName, "dtor");
}

const char* ResourceManager::getName() const
{
    return kClassName;
}

void ResourceManager::addStringTable(const StringTable& table)
{
    Tovra::Core::TraceScope scope(kClassName, "addStringTable");
    for (const StringTableEntry* entry = table.begin(); entry != table.end(); ++entry) {
        // Only real messages: a nameless or id-0 row would end every walk.
        if (entry->idName == nullptr || entry->idName[0] == '\0' || entry->id == 0)
            continue;
        entries_.push_back(Entry{entry->idName, entry->id, entry->text ? entry->text : ""});
    }
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.id < b.id; });
}

const char* ResourceManager::findCatalogTextFor(const Entry* entry, const char* idName) const
{
    if (idName == nullptr || idName[0] == '\0')
        return nullptr;
    const char* translated = findCatalogText(idName);
    if (translated == nullptr)
        return nullptr;
    // A translation of a printf format must consume the same arguments as
    // the English text, or the caller's arguments would not match it.
    if (isPrintfFormat(entry) && !sameFormatConversions(entry ? entry->text : "", translated))
        return nullptr;
    return translated;
}

std::string ResourceManager::getString(std::uint32_t id, bool stub)
{
    Tovra::Core::TraceScope scope(kClassName, "getString");
    const Entry* found = nullptr;
    for (const Entry& entry : entries_) {
        if (entry.idName == nullptr || entry.idName[0] == '\0')
            break;
        if (entry.id == id) {
            found = &entry;
            break;
        }
    }
    if (found != nullptr) {
        if (const char* translated = findCatalogTextFor(found, found->idName))
            return translated;
        return found->text;
    }
    return stub ? getStringStub(id) : defaultText_;
}

std::string ResourceManager::getString(const std::string& idName)
{
    Tovra::Core::TraceScope scope(kClassName, "getString");
    const Entry* found = nullptr;
    for (const Entry& entry : entries_) {
        if (entry.id == 0)
            break;
        if (idName == entry.idName) {
            found = &entry;
            break;
        }
    }
    if (const char* translated = findCatalogTextFor(found, idName.c_str()))
        return translated;
    if (found != nullptr)
        return found->text;
    return getStringStub(idName);
}

std::u16string ResourceManager::getString(std::uint32_t id)
{
    Tovra::Core::TraceScope scope(kClassName, "getString");
    const std::string text = getString(id, true);
    if (text.empty())
        return getStringStubUcs2(id);
    return Tovra::ExtLib::utf8StringToUcs2(text);
}

std::string ResourceManager::getStringStub(std::uint32_t id)
{
    Tovra::Core::TraceScope scope(kClassName, "getStringStub");
    return stubFor(std::to_string(id));
}

std::string ResourceManager::getStringStub(const std::string& idName)
{
    Tovra::Core::TraceScope scope(kClassName, "getStringStub");
    return stubFor(idName);
}

std::u16string ResourceManager::getStringStubUcs2(std::uint32_t id)
{
    Tovra::Core::TraceScope scope(kClassName, "getStringStub");
    return Tovra::ExtLib::narrowStringToUcs2(stubFor(std::to_string(id)));
}

bool ResourceManager::updateStringsFromBlob(const std::uint8_t* data, std::size_t size)
{
    Tovra::Core::TraceScope scope(kClassName, "updateStringsFromBlob");
    loadMessageCatalog(catalogName_.c_str(), data, size);
    return true;
}

void ResourceManager::addExeLengthReporter(ExeLengthReporter* reporter)
{
    if (reporter == nullptr)
        return;
    if (std::find(exeLengthReporters_.begin(), exeLengthReporters_.end(), reporter) == exeLengthReporters_.end())
        exeLengthReporters_.push_back(reporter);
}

bool ResourceManager::loadCatalog()
{
    Tovra::Core::TraceScope scope(kClassName, "loadCatalog");
    const std::string language = userLanguage();
    catalogName_ = language + "/catalog.mo";
    {
        std::ifstream file(catalogName_, std::ios::binary);
        if (file.is_open()) {
            std::vector<std::uint8_t> bytes;
            if (!readAll(file, bytes))
                return false;
            catalogBuffer_ = std::move(bytes);
            catalogCapacity_ = catalogBuffer_.size();
            return updateStringsFromBlob(catalogBuffer_.data(), catalogBuffer_.size());
        }
    }
    if (!loadResourceBlock())
        return false;
    catalogName_ = language + ".mo";
    catalogBuffer_.clear();
    catalogCapacity_ = 0;
    ZipExtractor extractor(*this, resourceBlock_.data() + archiveOffset_, archiveLength_);
    if (!extractor.extract())
        return false;
    return updateStringsFromBlob(catalogBuffer_.data(), catalogBuffer_.size());
}

bool ResourceManager::loadResourceBlock()
{
    const ConfigurationRef config = settings();
    const std::string exePath = config.get(Keys::kExePath);
    if (exePath.empty())
        return false;
    std::ifstream file(exePath, std::ios::binary);
    if (!file.is_open())
        return false;
    const int blockSize = config.getInt(kResBlockSizeKey, kDefaultResBlockSize);
    std::uint64_t size = 0;
    if (blockSize < 1 || !fileSize(file, size))
        return false;
    // The block is at most the file itself.
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(blockSize), size);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(count), 0);
    file.seekg(static_cast<std::streamoff>(size - count));
    if (count != 0)
        file.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(count));
    if (static_cast<std::uint64_t>(file.gcount()) != count)
        return false;

    static const std::uint8_t kLocalSignature[4] = {0x50, 0x4B, 0x03, 0x04};
    for (std::size_t pos = 0; pos + 4 <= block.size(); ++pos) {
        if (std::equal(kLocalSignature, kLocalSignature + 4, block.data() + pos)) {
            resourceBlock_ = std::move(block);
            archiveOffset_ = pos;
            archiveLength_ = resourceBlock_.size() - pos;
            return true;
        }
    }
    resourceBlock_.clear();
    resourceBlock_.shrink_to_fit();
    archiveOffset_ = 0;
    archiveLength_ = 0;
    return false;
}

bool ResourceManager::getExeLengths(std::int32_t& total, std::int32_t& start)
{
    const std::string exePath = settings().get(Keys::kExePath);
    if (exePath.empty())
        return false;
    std::ifstream file(exePath, std::ios::binary);
    std::uint64_t size = 0;
    if (!file.is_open() || !fileSize(file, size) ||
        size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    total = static_cast<std::int32_t>(size);
    start = total;
    for (ExeLengthReporter* reporter : exeLengthReporters_) {
        const std::int32_t length = reporter->getExeLength();
        // A reporter that cannot tell (below 0) does not move the block.
        if (length >= 0 && length < start)
            start = length;
    }
    return true;
}

bool ResourceManager::fail(const char* what, const std::string& fileName)
{
    const int error = errno;
    failure_ = std::string(what) + " " + fileName;
    if (error != 0)
        failure_ += std::string(": ") + std::strerror(error);
    return false;
}

std::string ResourceManager::lastFailure() const
{
    return failure_;
}

bool ResourceManager::addResources(const std::string& fileName)
{
    Tovra::Core::TraceScope scope(kClassName, "addResources");
    std::int32_t total = 0;
    std::int32_t start = 0;
    const std::string exePath = settings().get(Keys::kExePath);
    errno = 0;
    if (!getExeLengths(total, start))
        return fail("Cannot read the program file", exePath);
    std::ifstream exe(exePath, std::ios::binary);
    if (!exe.is_open())
        return fail("Cannot read the program file", exePath);
    // The resource file is named by the user; the executable is the host's.
    const std::optional<std::string> resourcePath = Tovra::Core::programFileHostPath(fileName);
    errno = 0;
    if (!resourcePath)
        return fail("Cannot open the resource file", fileName);
    std::ifstream resource(*resourcePath, std::ios::binary);
    if (!resource.is_open())
        return fail("Cannot open the resource file", fileName);
    std::vector<std::uint8_t> resourceBytes;
    if (!readAll(resource, resourceBytes))
        return fail("Cannot read the resource file", fileName);
    const std::string outputPath = exePath + ".out.exe";
    errno = 0;
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return fail("Cannot create", outputPath);
    bool ok = copyRange(exe, out, 0, static_cast<std::uint64_t>(start));
    if (ok && !resourceBytes.empty()) {
        out.write(reinterpret_cast<const char*>(resourceBytes.data()),
                  static_cast<std::streamsize>(resourceBytes.size()));
        ok = static_cast<bool>(out);
    }
    ok = ok && copyRange(exe, out, static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(total));
    out.close();
    if (ok && !out.fail())
        return true;
    fail("Cannot write", outputPath);
    // Leave no half-written copy behind.
    std::remove(outputPath.c_str());
    return false;
}

bool ResourceManager::exportPo(const std::string& fileName)
{
    errno = 0;
    const std::optional<std::string> path = Tovra::Core::programFileHostPath(fileName);
    if (!path)
        return fail("Cannot create", fileName);
    std::ofstream out(*path, std::ios::trunc);
    if (!out.is_open())
        return fail("Cannot create", fileName);
    out << "msgid \"\"\n"
        << "msgstr \"\"\n"
        << "\"Project-Id-Version: wxWindows-2.4\\n\"\n"
        << "\"POT-Creation-Date: 2004-05-05 14:22:17\\n\"\n"
        << "\"PO-Revision-Date: 2004-05-06 14:18-0000\\n\"\n"
        << "\"Last-Translator: Your name <translator@example.com>\\n\"\n"
        << "\"Language-Team: Plavenor Team <translations@example.com>\\n\"\n"
        << "\"MIME-Version: 1.0\\n\"\n"
        << "\"Content-Type: text/plain; charset=utf-8\\n\"\n"
        << "\"Content-Transfer-Encoding: 8bit\\n\"\n"
        << "\n";
    StringTableRegistry& registry = getStringTableRegistry();
    for (std::size_t i = 0; i < registry.size(); ++i) {
        const StringTable* table = registry.get(i);
        if (table == nullptr)
            continue;
        for (const StringTableEntry* entry = table->begin(); entry != table->end(); ++entry) {
            if (entry->idName == nullptr)
                continue;
            out << "msgid \"" << entry->idName << "\"\n";
            out << "msgstr \"" << escapePoText(entry->text) << "\"\n";
            out << "\n";
        }
    }
    out.close();
    if (out.fail())
        return fail("Cannot write", fileName);
    return true;
}

bool ResourceManager::onDirectory(const char*)
{
    return true;
}

bool ResourceManager::onFileBegin(const char*, std::uint32_t uncompressedSize)
{
    // The buffer grows with the data that arrives, up to the announced size.
    catalogBuffer_.clear();
    catalogBuffer_.shrink_to_fit();
    catalogCapacity_ = uncompressedSize;
    return true;
}

bool ResourceManager::onFileData(const std::uint8_t* data, std::uint32_t count)
{
    if (data != nullptr && count <= catalogCapacity_ - catalogBuffer_.size())
        catalogBuffer_.insert(catalogBuffer_.end(), data, data + count);
    return true;
}

bool ResourceManager::onFileEnd(const char*, std::uint16_t, std::uint16_t, std::uint32_t)
{
    return true;
}

bool ResourceManager::onFileAttributes(const char*, std::uint32_t)
{
    return true;
}

void ResourceManager::onCommentLine(const char*) {}

} // namespace Tovra::Utilities
