// The tree of files to add: path nodes (directories on the way) and record
// nodes (an added file or directory, which may hold further additions).
#pragma once

#include "TovraImageFile/ImageFileNTFSPartition/Format/DataStreamEntry.h"
#include "TovraImageFile/ImageFileNTFSPartition/Table/DirectoryEntryProperties.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeNode.h"

#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class AbstractStream;
class NtfsFileOperationTableDeserialiser;
class NtfsFileOperationTableSerialiser;

class NtfsFileAdditionNode : public PlvTreeNode {
public:
    NtfsFileAdditionNode() = default;
    ~NtfsFileAdditionNode() override;

    // The name as narrow text of the system's ANSI code page.
    const char* getName() override;
    virtual std::u16string getUcs2Name() const = 0;
    // A deep copy of the node and its subtree.
    virtual NtfsFileAdditionNode* clone() const = 0;
    virtual bool isDeleted() const { return false; }
    // The node's own packet; 0 or a nonzero code.
    virtual int write(AbstractStream& stream, NtfsFileOperationTableSerialiser& writer) = 0;

    // The names from below the root down to this node, joined by backslashes.
    std::u16string getUcs2Pathname();
    // Clones every child of source into this node, in order.
    void copyChildren(const NtfsFileAdditionNode& source);
    // count children read from the stream; 0 or -2.
    int readChildren(AbstractStream& stream, NtfsFileOperationTableDeserialiser& reader, std::int32_t count);
    // write, then the children's trees in order; the first nonzero result.
    int writeTree(AbstractStream& stream, NtfsFileOperationTableSerialiser& writer);

protected:
    NtfsFileAdditionNode(const NtfsFileAdditionNode& other);

private:
    std::string mNameText;
};

class NtfsFileAdditionPath : public NtfsFileAdditionNode {
public:
    explicit NtfsFileAdditionPath(std::u16string path) : mPath(std::move(path)) {}
    NtfsFileAdditionPath(const NtfsFileAdditionPath& other);

    std::u16string getUcs2Name() const override { return mPath; }
    NtfsFileAdditionNode* clone() const override;
    int write(AbstractStream& stream, NtfsFileOperationTableSerialiser& writer) override;

private:
    std::u16string mPath;
};

class NtfsFileAdditionRecord : public NtfsFileAdditionNode {
public:
    NtfsFileAdditionRecord(std::unique_ptr<DirectoryEntryProperties> properties, bool isDeleted);
    NtfsFileAdditionRecord(const NtfsFileAdditionRecord& other);

    std::u16string getUcs2Name() const override { return mpProperties->name(); }
    NtfsFileAdditionNode* clone() const override;
    bool isDeleted() const override { return mIsDeleted; }
    int write(AbstractStream& stream, NtfsFileOperationTableSerialiser& writer) override;

    DirectoryEntryProperties& getProperties() const { return *mpProperties; }
    void setDeleted(bool deleted) noexcept { mIsDeleted = deleted; }
    const std::vector<DataStreamEntry>& getDataStreams() const noexcept { return mDataStreams; }
    void addDataStream(const DataStreamEntry& entry) { mDataStreams.push_back(entry); }
    void setDataStreamOffset(std::size_t index, std::int64_t offset);

private:
    std::unique_ptr<DirectoryEntryProperties> mpProperties;
    bool mIsDeleted;
    std::vector<DataStreamEntry> mDataStreams;
};

} // namespace Tovra
