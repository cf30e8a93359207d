#include "Efi/EfiLoadOption.h"

#include "Core/Ucs2.h"
#include "Efi/EfiWriteCursor.h"

#include <cstring>

namespace Tovra::Efi {

namespace {

const std::uint8_t kSignature[8] = {'W', 'I', 'N', 'D', 'O', 'W', 'S', 0};

} // namespace

// Nodes of the Windows optional data.

MicrosoftOptionalNode::~MicrosoftOptionalNode() = default;

bool MicrosoftOptionalNode::generateData(std::uint8_t*& cursor, std::size_t& remaining) const
{
    EfiWriteCursor out(cursor, remaining);
    return valid_ && out.u32(version_) && out.u32(lengthWord_) && out.u32(thirdWord_);
}

void MicrosoftOptionalNode::addChild(const MicrosoftOptionalNode& child, bool offset)
{
    lengthWord_ += child.length();
    if (offset)
        thirdWord_ += length() + 4;
}

bool MicrosoftOptionalNode::loadHead(Core::ByteReader& reader)
{
    version_ = reader.u32();
    lengthWord_ = reader.u32();
    thirdWord_ = reader.u32();
    return reader.good();
}

std::uint32_t MicrosoftOptionalNodeBootOptions::paddedSize(std::size_t characters)
{
    return static_cast<std::uint32_t>((2 * (characters + 1) + 3) / 4 * 4);
}

MicrosoftOptionalNodeBootOptions::MicrosoftOptionalNodeBootOptions(const std::u16string& options)
    : options_(options), padded_(paddedSize(options.size()))
{
    lengthWord_ = 12 + padded_;
    valid_ = options.find(u'\0') == std::u16string::npos;
}

MicrosoftOptionalNodeBootOptions::MicrosoftOptionalNodeBootOptions(const std::uint8_t* data, std::size_t count)
{
    Core::ByteReader reader(data, count);
    if (!loadHead(reader))
        return;
    options_ = reader.ucs2z();
    padded_ = paddedSize(options_.size());
    reader.skip(padded_ - 2 * (options_.size() + 1));
    valid_ = reader.good();
}

bool MicrosoftOptionalNodeBootOptions::generateData(std::uint8_t*& cursor, std::size_t& remaining) const
{
    if (!MicrosoftOptionalNode::generateData(cursor, remaining))
        return false;
    EfiWriteCursor out(cursor, remaining);
    return out.ucs2z(options_) && out.zeros(padded_ - 2 * (options_.size() + 1));
}

bool MicrosoftOptionalNodeBootOptions::operator==(const MicrosoftOptionalNode& other) const
{
    const auto* options = dynamic_cast<const MicrosoftOptionalNodeBootOptions*>(&other);
    return valid_ && other.isValid() && options != nullptr && options->options_ == options_;
}

MicrosoftOptionalNodeWindowsDirectory::MicrosoftOptionalNodeWindowsDirectory(const EfiDevicePath& path)
    : path_(std::make_shared<EfiDevicePath>(path))
{
    lengthWord_ = 12 + path_->totalLength();
    valid_ = path_->isValid();
}

MicrosoftOptionalNodeWindowsDirectory::MicrosoftOptionalNodeWindowsDirectory(const std::uint8_t* data,
                                                                             std::size_t count)
    : path_(std::make_shared<EfiDevicePath>(false))
{
    Core::ByteReader reader(data, count);
    if (!loadHead(reader))
        return;
    path_ = std::make_shared<EfiDevicePath>(reader.current(), reader.remaining());
    valid_ = path_->isValid();
}

bool MicrosoftOptionalNodeWindowsDirectory::generateData(std::uint8_t*& cursor, std::size_t& remaining) const
{
    return MicrosoftOptionalNode::generateData(cursor, remaining) && path_->generateData(cursor, remaining);
}

bool MicrosoftOptionalNodeWindowsDirectory::operator==(const MicrosoftOptionalNode& other) const
{
    const auto* directory = dynamic_cast<const MicrosoftOptionalNodeWindowsDirectory*>(&other);
    return valid_ && other.isValid() && directory != nullptr && *directory->path_ == *path_;
}

// The Windows optional data.

MicrosoftOptionalData::MicrosoftOptionalData(const std::u16string& options, const EfiDevicePath& windowsDirectory)
{
    auto boot = std::make_shared<MicrosoftOptionalNodeBootOptions>(options);
    nodes_.push_back(boot);
    length_ += boot->length();
    auto directory = std::make_shared<MicrosoftOptionalNodeWindowsDirectory>(windowsDirectory);
    if (!directory->isValid() || !boot->isValid())
        return;
    nodes_.push_back(directory);
    length_ += directory->length();
    boot->addHeader(8);
    boot->addChild(*directory, true);
    valid_ = true;
}

MicrosoftOptionalData::MicrosoftOptionalData(const std::uint8_t* data, std::size_t count)
{
    valid_ = loadData(data, count);
}

bool MicrosoftOptionalData::loadData(const std::uint8_t* data, std::size_t count)
{
    nodes_.clear();
    length_ = 8;
    if (count < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0)
        return false;
    auto boot = std::make_shared<MicrosoftOptionalNodeBootOptions>(data + 8, count - 8);
    if (!boot->isValid())
        return false;
    const std::size_t used = 8 + boot->length();
    const std::size_t left = count - used;
    auto directory = std::make_shared<MicrosoftOptionalNodeWindowsDirectory>(data + used, left);
    if (!directory->isValid() || directory->length() != left)
        return false;
    nodes_ = {boot, directory};
    length_ = static_cast<std::uint32_t>(8 + boot->length() + directory->length());
    return true;
}

bool MicrosoftOptionalData::generateData(std::uint8_t*& cursor, std::size_t& remaining) const
{
    if (!valid_ || !EfiWriteCursor(cursor, remaining).bytes(kSignature, sizeof kSignature))
        return false;
    for (const auto& node : nodes_)
        if (!node->generateData(cursor, remaining))
            return false;
    return true;
}

bool MicrosoftOptionalData::operator==(const MicrosoftOptionalData& other) const
{
    if (!valid_ || !other.valid_ || length_ != other.length_ || nodes_.size() != other.nodes_.size())
        return false;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (!(*nodes_[i] == *other.nodes_[i]))
            return false;
    return true;
}

std::string MicrosoftOptionalData::dump() const
{
    if (!valid_ || nodes_.size() != 2)
        return {};
    const auto& boot = static_cast<const MicrosoftOptionalNodeBootOptions&>(*nodes_[0]);
    const auto& directory = static_cast<const MicrosoftOptionalNodeWindowsDirectory&>(*nodes_[1]);
    std::string text = "   Os Load Options: ";
    text += boot.options().empty() ? "N/A" : "\"" + ExtLib::ucs2ToNarrow(boot.options(), 0) + "\"";
    text += "\n   Os File Path:    " + directory.path().dump() + "\n";
    return text;
}

// Load options.

EfiLoadOption::EfiLoadOption(const std::u16string& description, const EfiDevicePath& path,
                             const std::u16string& options, const EfiDevicePath& windowsDirectory)
    : filePathListLength_(static_cast<std::uint16_t>(path.totalLength())), description_(description),
      path_(std::make_shared<EfiDevicePath>(path))
{
    totalLength_ = 2 * description.size() + filePathListLength_ + 8;
    const bool fits = path.isValid() && path.totalLength() <= 0xFFFF && description.find(u'\0') == std::u16string::npos;
    if (!windowsDirectory.isValid()) {
        valid_ = fits;
        return;
    }
    auto optional = std::make_shared<MicrosoftOptionalData>(options, windowsDirectory);
    if (!optional->isValid())
        return;
    optional_ = optional;
    optionalLength_ = optional->length();
    totalLength_ += optionalLength_;
    valid_ = fits;
}

EfiLoadOption::EfiLoadOption(const std::uint8_t* data, std::size_t count)
{
    valid_ = loadData(data, count);
}

bool EfiLoadOption::loadData(const std::uint8_t* data, std::size_t count)
{
    optional_.reset();
    optionalLength_ = 0;
    Core::ByteReader reader(data, count);
    attributes_ = reader.u32();
    filePathListLength_ = reader.u16();
    if (!reader.good())
        return false;
    description_ = reader.ucs2z();
    if (!reader.good())
        return false;
    path_ = std::make_shared<EfiDevicePath>(reader.current(), reader.remaining());
    if (!path_->isValid() || path_->totalLength() != filePathListLength_)
        return false;
    reader.skip(filePathListLength_);
    totalLength_ = reader.position();
    optionalLength_ = static_cast<std::uint32_t>(reader.remaining());
    if (optionalLength_ != 0) {
        auto optional = std::make_shared<MicrosoftOptionalData>(reader.current(), reader.remaining());
        if (optional->isValid()) {
            optional_ = optional;
            totalLength_ += optionalLength_;
        }
    }
    return reader.good();
}

bool EfiLoadOption::generateData(std::uint8_t* buffer, std::size_t size) const
{
    if (!valid_ || size < 4)
        return false;
    std::uint8_t* cursor = buffer;
    std::size_t remaining = size;
    EfiWriteCursor out(cursor, remaining);
    if (!out.u32(attributes_) || !out.u16(filePathListLength_) || !out.ucs2z(description_))
        return false;
    if (!path_->generateData(cursor, remaining))
        return false;
    if (optionalLength_ != 0 && optional_)
        return optional_->generateData(cursor, remaining);
    return true;
}

bool EfiLoadOption::operator==(const EfiLoadOption& other) const
{
    if (!valid_ || !other.valid_ || attributes_ != other.attributes_ || description_ != other.description_ ||
        !(*path_ == *other.path_) || optionalLength_ != other.optionalLength_)
        return false;
    if (optional_)
        return other.optional_ && *optional_ == *other.optional_;
    return true;
}

std::string EfiLoadOption::dump() const
{
    std::string text = "   Menu Name:       " + ExtLib::ucs2ToNarrow(description_, 0) + "\n";
    text += "   Boot File Path:  " + (path_ ? path_->dump() : std::string()) + "\n";
    if (optional_)
        text += optional_->dump();
    return text;
}

bool EfiLoadOption::retarget(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet,
                             std::uint64_t start, const std::shared_ptr<EfiDevicePathNodeHardDriveMedia>& target,
                             bool strip)
{
    if (!path_ || !path_->retarget(diskSet, volumeSet, start, target, strip))
        return false;
    updateLengths();
    return true;
}

bool EfiLoadOption::retarget(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet,
                             std::uint64_t start, const std::shared_ptr<Disk::PartitionNode>& target, bool strip)
{
    if (!path_ || !path_->retarget(diskSet, volumeSet, start, target, strip))
        return false;
    updateLengths();
    return true;
}

void EfiLoadOption::updateLengths()
{
    filePathListLength_ = static_cast<std::uint16_t>(path_->totalLength());
    totalLength_ = 2 * description_.size() + filePathListLength_ + 8;
    if (optional_ && optional_->isValid()) {
        optionalLength_ = optional_->length();
        totalLength_ += optionalLength_;
    }
}

} // namespace Tovra::Efi
