#include "operations/Switches/SwitchTestSupport.h"

#include "tovra/src/core/run/RunOptions/EngineState.h"

#include "Platform/Handle.h"
#include "Platform/SharedMemory.h"

#include <cstring>
#include <string>

#include <unistd.h>

namespace Tovra::Testing {
namespace {

// A web image source or destination gets the handed-over password once it
// has been taken, wherever its key stands in the CLONE text.
class CloneWebImage : public SwitchFixture {
protected:
    void SetUp() override
    {
        SwitchFixture::SetUp();
        cloneArguments() = CloneArguments{};
        name_ = "kxclone" + std::to_string(::getpid());
        writeFile(onX("kxcrypt.txt"), name_ + "\n");
        setKxCryptFlag(true);
    }

    void TearDown() override
    {
        cloneArguments() = CloneArguments{};
        SwitchFixture::TearDown();
    }

    // Runs text while the other program's block holds secret.
    void runHandingOver(const std::string& text, const std::string& secret)
    {
        HANDLE mapping =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kKxCryptBlockSize, name_.c_str());
        ASSERT_NE(mapping, nullptr);
        char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kKxCryptBlockSize));
        ASSERT_NE(view, nullptr);
        std::memcpy(view, secret.c_str(), secret.size() + 1);
        processText(text, 0, 20);
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    }

    std::string name_;
};

TEST_F(CloneWebImage, PasswordFieldIsFilledForSourceAndDestination)
{
    const struct {
        const char* text;
        const char* source;
        const char* destination;
    } cases[] = {
        {"-clone,mode=restore,src=http://u:X@h/a.tov,dst=1", "http://u:pw1@h/a.tov", "1"},
        {"-clone,mode=restore,dst=1,src=https://u:X@h/a.tov", "https://u:pw1@h/a.tov", "1"},
        {"-clone,mode=create,dst=http://u:X@h/b.tov,src=1", "1", "http://u:pw1@h/b.tov"},
    };
    for (const auto& c : cases) {
        runHandingOver(c.text, "pw1");
        EXPECT_STREQ(cloneArguments().sourceText, c.source) << c.text;
        EXPECT_STREQ(cloneArguments().destinationText, c.destination) << c.text;
    }

    // Without the kxcrypt switch the address stays as given.
    setKxCryptFlag(false);
    runHandingOver("-clone,mode=restore,src=http://u:X@h/a.tov,dst=1", "pw1");
    EXPECT_STREQ(cloneArguments().sourceText, "http://u:X@h/a.tov");
}

} // namespace
} // namespace Tovra::Testing
