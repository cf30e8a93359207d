#include "Core/Exception.h"
#include "Core/ExtLib/FileError.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using Tovra::Core::ErrorDispatcher;
using Tovra::Core::GenericError;
using Tovra::ExtLib::XFileIoError;
using Tovra::ExtLib::XFileOpenError;
using Tovra::Win32::ErrorWin32;

namespace {

std::string text(const GenericError& error)
{
    std::ostringstream out;
    error.write(out);
    return out.str();
}

TEST(ErrorWin32Test, FirstLineCarriesTheCodeInLowerCaseHex)
{
    // Then the system's text where it has one.
    EXPECT_EQ(text(ErrorWin32(0)),
              "Win32 error: (0x00000000)\nMessage description : The operation completed successfully.\r\n\n");
    EXPECT_EQ(text(ErrorWin32(5)), "Win32 error: (0x00000005)\nMessage description : Access is denied.\r\n\n");
    EXPECT_EQ(text(ErrorWin32(0xFFFFFFFFu)), "Win32 error: (0xffffffff)\n");
    EXPECT_EQ(ErrorWin32(1300).getErrorCode(), 1300u);
}

class CountingDispatcher : public ErrorDispatcher {
public:
    explicit CountingDispatcher(bool win32Answer) : answer(win32Answer) {}
    bool handleGenericError(const GenericError& error) override
    {
        genericSeen.push_back(&error);
        return true;
    }
    bool handleErrorWin32(const ErrorWin32& error) override
    {
        win32Seen.push_back(&error);
        return answer;
    }
    bool answer;
    std::vector<const GenericError*> genericSeen;
    std::vector<const ErrorWin32*> win32Seen;
};

TEST(ErrorWin32Test, DispatchTriesTheWin32HandlerFirst)
{
    const auto error = std::make_shared<ErrorWin32>(2);
    CountingDispatcher handles(true);
    EXPECT_TRUE(error->accept(handles));
    EXPECT_EQ(handles.win32Seen.size(), 1u);
    EXPECT_TRUE(handles.genericSeen.empty());

    CountingDispatcher declines(false);
    EXPECT_TRUE(error->accept(declines));
    ASSERT_EQ(declines.genericSeen.size(), 1u);
    EXPECT_EQ(declines.genericSeen[0], error.get());
}

TEST(FileErrorTest, DescriptionsHideUrlCredentials)
{
    const auto payload = std::make_shared<ErrorWin32>(38);
    XFileIoError io(TOVRA_HERE, u"HTTPS://User:Secret@Server/Images/A.tov", payload);
    std::ostringstream out;
    io.describe(out);
    EXPECT_EQ(out.str().rfind("File IO error on file https://server/images/a.tov\n"
                              "Win32 error: (0x00000026)\nMessage description : Reached the end of the file.\r\n\n\n"
                              "Generated at ",
                              0),
              0u)
        << out.str();

    XFileOpenError open(TOVRA_HERE, u"C:\\Img@1.tov", nullptr);
    std::ostringstream openText;
    open.describe(openText);
    EXPECT_EQ(openText.str().rfind("Failed to open c:\\img@1.tov\n\nGenerated at ", 0), 0u) << openText.str();
    std::unique_ptr<Tovra::Core::GeneralException> copy(open.clone());
    auto* typed = dynamic_cast<XFileOpenError*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->getFileName(), u"C:\\Img@1.tov");
}

TEST(FileErrorTest, HideUrlCredentialsCases)
{
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"http://u:p@host/x", u"http://host/x"},
        {u"http:\\\\u:p@host\\x", u"http:\\\\host\\x"},
        {u"http://host/a@b", u"http://host/a@b"},
        {u"http://u@host", u"http://host"},
        {u"AB@CD", u"ab@cd"},
        {u"D:\\mail@home\\x", u"d:\\mail@home\\x"},
        {u"ftp://u:p@host/", u"ftp://u:p@host/"},
        {u"xhttps:u@h/", u"xhttps:u@h/"},
    };
    for (Case& c : cases) {
        std::u16string name = c.in;
        Tovra::ExtLib::hideUrlCredentials(name);
        EXPECT_EQ(name, c.out) << std::string(c.in.begin(), c.in.end());
    }
}

} // namespace
