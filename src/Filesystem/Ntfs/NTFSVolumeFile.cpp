#include "Filesystem/Ntfs/NTFSVolumeFile.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSVolumeFile";
constexpr const char* kSource = "src/Filesystem/NTFSVolumeFile";

// An attribute of $Volume, made when it is not there; the handle keeps its file.
NTFSStreamHandle openOrCreate(NTFSStreamServer* server, std::uint32_t type)
{
    NTFSStreamHandle stream = server->getStreamHandle(NTFSVolumeFile::kRecordNumber, type, u"");
    if (stream.hasAttribute())
        return stream;
    NTFSFileHandle file = server->getCollection(NTFSVolumeFile::kRecordNumber);
    if (!file)
        return {};
    std::shared_ptr<NTFSAttribute> attribute = file->createNewAttribute(type, u"", nullptr, 0, 0, false);
    return attribute ? NTFSStreamHandle(file, attribute) : NTFSStreamHandle();
}

} // namespace

NTFSVolumeFile::NTFSVolumeFile(NTFSFilesystem* volume) : volume_(volume)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSVolumeFile::~NTFSVolumeFile()
{
    Core::TraceScope trace(kClassName, "Destructor");
}

NTFSOds::VOLUME_INFORMATION& NTFSVolumeFile::information()
{
    if (!information_)
        information_ = std::make_shared<NTFSOds::VOLUME_INFORMATION>();
    return *information_;
}

bool NTFSVolumeFile::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    NTFSStreamServer* server = volume_ != nullptr ? volume_->getStreamServer() : nullptr;
    if (server == nullptr)
        return false;
    NTFSStreamHandle nameStream = server->getStreamHandle(kRecordNumber, kVolumeName, u"");
    name_.clear();
    if (nameStream.hasAttribute()) {
        const std::uint64_t length = nameStream.getAttribute()->getLength();
        // A label has at most 128 units; a longer stream is bad data.
        if (length > 0xFFFF)
            return false;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        if (nameStream.getAttribute()->readAt(0, bytes.data(), length, true) < length)
            return false;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            name_ += static_cast<char16_t>(Core::loadLittleEndian16(&bytes[i]));
    }
    NTFSStreamHandle informationStream = server->getStreamHandle(kRecordNumber, kVolumeInformation, u"");
    if (!informationStream.hasAttribute())
        return false;
    information_ = std::make_shared<NTFSOds::VOLUME_INFORMATION>();
    return informationStream.getAttribute()->readAt(0, information_->data(), information_->size(), true) ==
           information_->size();
}

bool NTFSVolumeFile::initialise(const std::u16string& name, std::uint8_t major, std::uint8_t minor, std::uint16_t flags)
{
    Core::TraceScope trace(kClassName, "initialise");
    NTFSStreamServer* server = volume_ != nullptr ? volume_->getStreamServer() : nullptr;
    if (server == nullptr)
        return false;
    information_ = std::make_shared<NTFSOds::VOLUME_INFORMATION>();
    (*information_)[8] = major;
    (*information_)[9] = minor;
    Core::storeLittleEndian16(&(*information_)[10], flags);
    name_ = name;
    if (!server->getCollection(kRecordNumber)) {
        // A new volume's: the file with its empty data and its name in the root.
        const NTFSStreamHandle data = server->createNewStreamHandle(kRecordNumber, 0x80, u"", 0, 0);
        if (!data.hasAttribute() || !data.getFile()->addFileName(u"$Volume", 5 | (std::uint64_t{5} << 48), 6, 3))
            return false;
    }
    return save(true);
}

bool NTFSVolumeFile::save(bool cached)
{
    Core::TraceScope trace(kClassName, "save");
    NTFSStreamServer* server = volume_ != nullptr ? volume_->getStreamServer() : nullptr;
    if (server == nullptr)
        return false;
    const NTFSStreamHandle informationStream = openOrCreate(server, kVolumeInformation);
    if (!informationStream.hasAttribute() ||
        informationStream.getAttribute()->writeAt(0, information().data(), information().size(), cached) <
            information().size())
        return false;
    const NTFSStreamHandle nameStream = openOrCreate(server, kVolumeName);
    if (!nameStream.hasAttribute())
        return false;
    NTFSAttribute* nameAttribute = nameStream.getAttribute().get();
    std::vector<std::uint8_t> bytes(2 * name_.size());
    for (std::size_t i = 0; i < name_.size(); ++i)
        Core::storeLittleEndian16(&bytes[2 * i], name_[i]);
    if (!nameAttribute->setLength(bytes.size()))
        return false;
    return bytes.empty() || nameAttribute->writeAt(0, bytes.data(), bytes.size(), cached) == bytes.size();
}

std::u16string NTFSVolumeFile::getVersionString() const
{
    const auto [major, minor] = getVersion();
    const std::string text = std::to_string(major) + "." + std::to_string(minor);
    return std::u16string(text.begin(), text.end());
}

std::pair<std::uint8_t, std::uint8_t> NTFSVolumeFile::getVersion() const
{
    if (!information_)
        return {0, 0};
    return {(*information_)[8], (*information_)[9]};
}

std::uint16_t NTFSVolumeFile::getFlags() const
{
    return information_ ? Core::loadLittleEndian16(&(*information_)[10]) : 0;
}

bool NTFSVolumeFile::getChkdskBitState() const
{
    return (getFlags() & kChkdskBit) != 0;
}

void NTFSVolumeFile::setChkdskBitState(bool set)
{
    Core::TraceScope trace(kClassName, "setChkdskBitState");
    const std::uint16_t flags = getFlags();
    Core::storeLittleEndian16(&information()[10],
                              static_cast<std::uint16_t>(set ? flags | kChkdskBit : flags & ~kChkdskBit));
    if (!save(false))
        throwNTFSUnexpectedError(kSource, __LINE__);
}

void NTFSVolumeFile::setFlags(std::uint16_t flags)
{
    Core::TraceScope trace(kClassName, "setFlags");
    Core::storeLittleEndian16(&information()[10], flags);
    if (!save(true))
        throwNTFSUnexpectedError(kSource, __LINE__);
}

void NTFSVolumeFile::setVersion(std::uint8_t major, std::uint8_t minor)
{
    Core::TraceScope trace(kClassName, "setVersion");
    information()[8] = major;
    information()[9] = minor;
    if (!save(true))
        throwNTFSUnexpectedError(kSource, __LINE__);
}

void NTFSVolumeFile::setVolumeName(const std::u16string& name)
{
    Core::TraceScope trace(kClassName, "setVolumeName");
    name_ = name;
    if (!save(true))
        throwNTFSUnexpectedError(kSource, __LINE__);
}

} // namespace Tovra::Filesystem
