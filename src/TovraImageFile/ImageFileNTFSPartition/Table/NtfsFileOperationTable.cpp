#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileOperationTable.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Require.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeNodeIterator.h"

namespace Tovra {

namespace {

constexpr const char kClassName[] = "NtfsFileOperationTable";

std::u16string upperCase(std::u16string text)
{
    ExtLib::ucs2ToUpperInPlace(text);
    return text;
}

} // namespace

NtfsFileOperationTable::NtfsFileOperationTable() : mpFileAdditionsRoot(std::make_unique<NtfsFileAdditionPath>(u""))
{
}

NtfsFileOperationTable::NtfsFileOperationTable(const NtfsFileOperationTable& other)
{
    for (const auto& [mftno, record] : other.mFileDeletionRecords)
        mFileDeletionRecords.emplace(mftno, std::make_unique<NtfsFileDeletionRecord>(*record));
    if (other.mpFileAdditionsRoot)
        mpFileAdditionsRoot.reset(static_cast<NtfsFileAdditionPath*>(other.mpFileAdditionsRoot->clone()));
}

NtfsFileOperationTable::~NtfsFileOperationTable() = default;

void NtfsFileOperationTable::clear()
{
    mFileDeletionRecords.clear();
    mpFileAdditionsRoot.reset();
}

NtfsFileAdditionPath& NtfsFileOperationTable::getFileAdditionsRoot() const
{
    TOVRA_REQUIRE(mpFileAdditionsRoot != NULL);
    return *mpFileAdditionsRoot;
}

bool NtfsFileOperationTable::hasFileAdditions() const
{
    return mpFileAdditionsRoot && mpFileAdditionsRoot->getChildCount() > 0;
}

bool NtfsFileOperationTable::isEmpty() const
{
    return mFileDeletionRecords.empty() && !hasFileAdditions();
}

std::vector<NtfsFileDeletionRecord*> NtfsFileOperationTable::getFileDeletionRecords() const
{
    std::vector<NtfsFileDeletionRecord*> records;
    records.reserve(mFileDeletionRecords.size());
    for (const auto& entry : mFileDeletionRecords)
        records.push_back(entry.second.get());
    return records;
}

NtfsFileDeletionRecord* NtfsFileOperationTable::getFileDeletionRecord(std::uint64_t mftno) const
{
    const auto it = mFileDeletionRecords.find(mftno);
    return it == mFileDeletionRecords.end() ? nullptr : it->second.get();
}

NtfsFileDeletionRecord& NtfsFileOperationTable::addFileDeletionRecord(std::uint64_t mftno,
                                                                      std::int32_t totalFileEntries)
{
    TOVRA_REQUIRE(getFileDeletionRecord(mftno) == NULL);
    auto& slot = mFileDeletionRecords[mftno];
    slot = std::make_unique<NtfsFileDeletionRecord>(mftno, totalFileEntries);
    return *slot;
}

bool NtfsFileOperationTable::isFileDeletedCompletely(std::uint64_t mftno) const
{
    const NtfsFileDeletionRecord* record = getFileDeletionRecord(mftno);
    return record != nullptr && record->isComplete();
}

bool NtfsFileOperationTable::isFileNameDeleted(std::uint64_t mftno, std::uint64_t parentMftno,
                                               const std::u16string& name) const
{
    const NtfsFileDeletionRecord* record = getFileDeletionRecord(mftno);
    if (record == nullptr)
        return false;
    if (record->isComplete())
        return true;
    return record->hasFileDeletionEntry(FileDeletionEntry{parentMftno, name});
}

void NtfsFileOperationTable::addFileAddition(const std::u16string& path, NtfsFileAdditionNode* node)
{
    Core::TraceScope scope(kClassName, "addFileAddition");
    std::unique_ptr<NtfsFileAdditionNode> owned(node);
    NtfsFileAdditionNode* current = &getFileAdditionsRoot();
    std::u16string rest = path;
    bool more = !path.empty();
    while (more) {
        const std::size_t slash = rest.find(u'\\');
        const std::u16string subPath = rest.substr(0, slash);
        more = slash != std::u16string::npos;
        rest = more ? rest.substr(slash + 1) : std::u16string();
        TOVRA_REQUIRE(!subPath.empty());

        const std::u16string upperComponent = upperCase(subPath);
        NtfsFileAdditionNode* match = nullptr;
        for (int i = 0; i < current->getChildCount(); ++i) {
            auto* child = dynamic_cast<NtfsFileAdditionNode*>(current->getChildren().get(i));
            if (child != nullptr && !child->isDeleted() && upperCase(child->getUcs2Name()) == upperComponent) {
                match = child;
                break;
            }
        }
        if (match == nullptr) {
            match = new NtfsFileAdditionPath(subPath);
            current->getChildren().add(match);
        }
        current = match;
    }
    const std::u16string existingUpperCasePath = upperCase(current->getUcs2Pathname());
    const std::u16string upperCasePath = upperCase(path);
    TOVRA_REQUIRE(existingUpperCasePath == upperCasePath);
    current->getChildren().add(owned.release());
}

std::size_t NtfsFileOperationTable::countFileAdditions() const
{
    std::size_t count = 0;
    if (!mpFileAdditionsRoot)
        return 0;
    PlvTreeNodeDepthFirstIterator it(mpFileAdditionsRoot.get());
    while (PlvTreeNode* node = it.current()) {
        it.next();
        auto* record = dynamic_cast<NtfsFileAdditionRecord*>(node);
        if (record != nullptr && !record->isDeleted())
            ++count;
    }
    return count;
}

void NtfsFileOperationTable::removeDeletedFileAdditions()
{
    Core::TraceScope scope(kClassName, "removeDeletedFileAdditions");
    if (!mpFileAdditionsRoot)
        return;
    std::vector<NtfsFileAdditionRecord*> collected;
    PlvTreeNodeDepthFirstIterator it(mpFileAdditionsRoot.get());
    while (PlvTreeNode* node = it.current()) {
        it.next();
        auto* record = dynamic_cast<NtfsFileAdditionRecord*>(node);
        if (record == nullptr || !record->isDeleted())
            continue;
        auto* parentRecord = dynamic_cast<NtfsFileAdditionRecord*>(record->getParent());
        if (parentRecord != nullptr && parentRecord->isDeleted())
            continue;
        collected.push_back(record);
    }
    // A cancelled record below another one goes with its ancestor: only the
    // topmost of a cancelled chain is collected (an ancestor further up may
    // still be cancelled through a path node between them).
    std::vector<NtfsFileAdditionRecord*> topmost;
    for (NtfsFileAdditionRecord* record : collected) {
        bool inside = false;
        for (NtfsFileAdditionRecord* other : collected) {
            if (other != record && other->isAncestorOf(record))
                inside = true;
        }
        if (!inside)
            topmost.push_back(record);
    }
    for (NtfsFileAdditionRecord* record : topmost) {
        PlvTreeNode* parent = record->getParent();
        parent->getChildren().remove(record);
        PlvTreeNode* node = parent;
        while (dynamic_cast<NtfsFileAdditionPath*>(node) != nullptr && node->getChildCount() == 0
               && node->getParent() != nullptr) {
            PlvTreeNode* up = node->getParent();
            up->getChildren().remove(node);
            delete node;
            node = up;
        }
        delete record;
    }
}

} // namespace Tovra
