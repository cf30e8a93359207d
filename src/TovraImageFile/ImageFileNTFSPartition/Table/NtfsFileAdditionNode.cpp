#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileAdditionNode.h"

#include "TovraImageFile/TovraImageFileCommon/Models/Require.h"
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/StandardFatNameHelper.h"
#include "Utilities/Text/StringConverter.h"

namespace Tovra {

NtfsFileAdditionNode::~NtfsFileAdditionNode() = default;

NtfsFileAdditionNode::NtfsFileAdditionNode(const NtfsFileAdditionNode& other) : PlvTreeNode(), mNameText(other.mNameText)
{
}

const char* NtfsFileAdditionNode::getName()
{
    mNameText = getStandardFatNameHelper().getStringConverter().fromUcs2(getUcs2Name());
    return mNameText.c_str();
}

std::u16string NtfsFileAdditionNode::getUcs2Pathname()
{
    std::u16string path;
    if (auto* parent = dynamic_cast<NtfsFileAdditionNode*>(getParent()))
        path = parent->getUcs2Pathname();
    if (!path.empty())
        path += u'\\';
    return path + getUcs2Name();
}

void NtfsFileAdditionNode::copyChildren(const NtfsFileAdditionNode& source)
{
    auto& from = const_cast<NtfsFileAdditionNode&>(source);
    for (int i = 0; i < from.getChildCount(); ++i) {
        auto* child = dynamic_cast<NtfsFileAdditionNode*>(from.getChildren().get(i));
        TOVRA_REQUIRE(child != nullptr);
        getChildren().add(child->clone());
    }
}

int NtfsFileAdditionNode::writeTree(AbstractStream& stream, NtfsFileOperationTableSerialiser& writer)
{
    if (const int result = write(stream, writer))
        return result;
    for (int i = 0; i < getChildCount(); ++i) {
        auto* child = dynamic_cast<NtfsFileAdditionNode*>(getChildren().get(i));
        TOVRA_REQUIRE(child != nullptr);
        if (const int result = child->writeTree(stream, writer))
            return result;
    }
    return 0;
}

NtfsFileAdditionPath::NtfsFileAdditionPath(const NtfsFileAdditionPath& other)
    : NtfsFileAdditionNode(other), mPath(other.mPath)
{
    copyChildren(other);
}

NtfsFileAdditionNode* NtfsFileAdditionPath::clone() const
{
    return new NtfsFileAdditionPath(*this);
}

NtfsFileAdditionRecord::NtfsFileAdditionRecord(std::unique_ptr<DirectoryEntryProperties> properties, bool isDeleted)
    : mpProperties(std::move(properties)), mIsDeleted(isDeleted)
{
    TOVRA_REQUIRE(mpProperties != nullptr);
}

NtfsFileAdditionRecord::NtfsFileAdditionRecord(const NtfsFileAdditionRecord& other)
    : NtfsFileAdditionNode(other), mpProperties(std::make_unique<DirectoryEntryProperties>(*other.mpProperties)),
      mIsDeleted(other.mIsDeleted), mDataStreams(other.mDataStreams)
{
    copyChildren(other);
}

NtfsFileAdditionNode* NtfsFileAdditionRecord::clone() const
{
    return new NtfsFileAdditionRecord(*this);
}

void NtfsFileAdditionRecord::setDataStreamOffset(std::size_t index, std::int64_t offset)
{
    TOVRA_REQUIRE(index < mDataStreams.size());
    mDataStreams[index].offset = offset;
}

} // namespace Tovra
