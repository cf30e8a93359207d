#include "Disk/VirtualDisk/File/ErrorVirtualDisk.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/CommandLine/CorvaneErrorId.h"
#include "Utilities/Resources/ResourceManager.h"
#include "Utilities/StringTable.h"
#include "Utilities/Text/MessageText.h"

#include <ostream>
#include <sstream>

namespace Tovra::Disk {

ErrorVirtualDisk::~ErrorVirtualDisk() = default;

std::ostream& ErrorVirtualDisk::write(std::ostream& out) const
{
    return out << virtualDiskMessageText(messageId_) << detail_ << "\n";
}

void raiseVirtualDiskFault(const Core::SourceLocation& location, std::uint32_t messageId, const std::string& detail)
{
    throw VirtualDiskFault{location, std::make_shared<ErrorVirtualDisk>(messageId, detail)};
}

std::string virtualDiskMessageText(std::uint32_t messageId)
{
    // Looked up by name: a run without the service is no failure here.
    Corvane::CorvaneObject* service = Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ResourceManager");
    if (dynamic_cast<Utilities::ResourceManager*>(service) != nullptr) {
        std::ostringstream text;
        Utilities::writeMessageText(text, messageId);
        return text.str();
    }
    // Naming the tables links them in.
    for (const Utilities::StringTable* table :
         {&Utilities::getFilesystemStringTable(), &Utilities::getDiskLibraryStringTable()}) {
        if (const Utilities::StringTableEntry* entry = table->findById(messageId))
            return entry->text;
    }
    if (const Utilities::StringTableEntry* entry = Utilities::findStringTableEntry(messageId))
        return entry->text;
    return std::string();
}

} // namespace Tovra::Disk
