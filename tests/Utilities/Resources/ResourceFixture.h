// A live service manager with the settings store and the message resources,
// over two small message tables of the test's own.
#pragma once

#include "ResourceTestSupport.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace ResourceTest {

using Tovra::Utilities::StringTableEntry;

// Texts of the program's table are printf formats.
inline const StringTableEntry kProgramEntries[] = {
    {"ERROR_CANNOT_OPEN_ARG_FILE", 0x1B4A41, "Unable to open argument file %s"},
    {"ERROR_SWITCH_USAGE_USE_AS_FOLLOWS", 0x1B4A38, "Switch usage error, usage: -%s%s"},
    {"MSG_DISPLAY_ENTER_CHAR", 0x1B05A0, ""},
    {"TXT_QUOTED", 0x1B0840, "Say \"hi\" to C:\\path\r\nnext line"},
};
constexpr std::uint32_t kEnterCharId = 0x1B05A0;

// Texts of the other tables carry the placeholders %0 to %5.
inline const StringTableEntry kLibraryEntries[] = {
    {"TEST_PLACEHOLDER_ONLY", 0x5FF00, "%0"},
    {"TEST_DISK_OF", 0x5FF01, "Disk %0 of %1"},
};

class ResourceFixture : public ::testing::Test {
protected:
    ResourceFixture()
        : programTable_(kProgramEntries, std::size(kProgramEntries)),
          libraryTable_(kLibraryEntries, std::size(kLibraryEntries)), manager_(false)
    {
        config_ = new Tovra::Utilities::ConfigurationServer();
        manager_.addObject(config_, false);
        resources_ = new Tovra::Utilities::ResourceManager();
        manager_.addObject(resources_, false);
    }

    void SetUp() override
    {
        ASSERT_EQ(manager_.getObjectByName("ResourceManager"), resources_) << "the fixture's manager is not live";
    }

    Tovra::Utilities::ConfigurationRef settings() const { return config_->getConfiguration(); }

    // Tables first: the manager (and its services) go before them.
    Tovra::Utilities::StringTable programTable_;
    Tovra::Utilities::StringTable libraryTable_;
    Corvane::CorvaneMgr manager_;
    Tovra::Utilities::ConfigurationServer* config_ = nullptr;
    Tovra::Utilities::ResourceManager* resources_ = nullptr;
};

inline std::string stub(const std::string& what)
{
    return "[" + what + "]: arg0=\"%0\" arg1=\"%1\" arg2=\"%2\" arg3=\"%3\" arg4=\"%4\" arg5=\"%5\"";
}

} // namespace ResourceTest
