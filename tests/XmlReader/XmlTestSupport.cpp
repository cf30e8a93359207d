#include "XmlTestSupport.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace XmlTest {

int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return status == -1 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
}

bool haveTool(const char* name)
{
    return run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

} // namespace XmlTest

namespace {

// Every test of the reader runs with a live service manager whose settings
// pin the OEM code page to 437, the code page a document without a mark or
// declaration is read in.
class PinnedCodePage : public ::testing::Environment {
public:
    void SetUp() override
    {
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        auto* config = new Tovra::Utilities::ConfigurationServer();
        manager_->addObject(config, false);
        config->getConfiguration().setInt("CodePageIdServer::systemOemCodePage", 437);
    }
    void TearDown() override { manager_.reset(); }

private:
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PinnedCodePage);

} // namespace
