#include "Core/ExtLib/FileError.h"

#include "Core/Ucs2.h"

#include <gtest/gtest.h>

#include <locale>
#include <memory>
#include <sstream>
#include <string>

using namespace Tovra::ExtLib;
using Tovra::Core::ErrorString;
using Tovra::Core::GeneralException;
using Tovra::Core::SourceLocation;

namespace {

std::string describeText(const GeneralException& e)
{
    std::ostringstream out;
    EXPECT_EQ(&e.describe(out), &out);
    return out.str();
}

bool startsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

// The text up to the trace snapshot, which differs between copies.
std::string beforeSnapshots(const std::string& text)
{
    const std::size_t generated = text.find("Generated at ");
    const std::size_t end = text.find('\n', generated);
    return text.substr(0, end + 1);
}

TEST(HideUrlCredentials, RemovesUserAndPasswordOfHttpUrls)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"HTTP://User:Pass@Server/Images/Disk.tov", "http://server/images/disk.tov"},
        {"https://u:p@host", "https://host"},
        {"https:\\\\user:pw@host\\dir\\a.tov", "https:\\\\host\\dir\\a.tov"},
        {"http:/u:p@host/a.tov", "http:/host/a.tov"},
        {"\\\\?\\HTTP://u:p@h/x", "\\\\?\\http://h/x"},
        // An "@" in the path, after the server's first "/", stays.
        {"http://server/dir/x@y.tov", "http://server/dir/x@y.tov"},
        {"https://u:p@server/dir/x@y.tov", "https://server/dir/x@y.tov"},
        // Not a URL: only lower-cased.
        {"A@B.C", "a@b.c"},
        {"C:\\Img@1\\Full.TOV", "c:\\img@1\\full.tov"},
        {"ftp://u:p@host/f", "ftp://u:p@host/f"},
        {"httpx://u:p@host/f", "httpx://u:p@host/f"},
        {"http:u:p@host/f", "http:u:p@host/f"},
        {"http://", "http://"},
        {"http://u@", "http://"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::u16string name = utf8ToUcs2(c.name);
        hideUrlCredentials(name);
        EXPECT_EQ(ucs2ToUtf8(name), c.expected) << c.name;
    }
}

TEST(FileError, IoErrorTextHidesCredentialsAndShowsThePayload)
{
    const std::u16string name = u"HTTP://Admin:Secret@Server/Disk.TOV";
    XFileIoError withPayload(SourceLocation("src/io.cpp", 7), name, std::make_shared<ErrorString>("disk full"));
    const std::string text = describeText(withPayload);
    EXPECT_TRUE(startsWith(text, "File IO error on file http://server/disk.tov\ndisk full\n\nGenerated at /io.cpp:7\n"))
        << text;
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("Call Stack\n"), std::string::npos);
    // The name itself is kept as given.
    EXPECT_EQ(withPayload.getFileName(), name);

    XFileIoError noPayload(SourceLocation("io.cpp", 8), u"Plain.tov", nullptr);
    EXPECT_TRUE(startsWith(describeText(noPayload), "File IO error on file plain.tov\n\nGenerated at io.cpp:8\n"))
        << describeText(noPayload);

    XFileOpenError open(SourceLocation("open.cpp", 9), u"https://u:p@h/\u00C9.tov",
                        std::make_shared<ErrorString>("not found"));
    EXPECT_TRUE(startsWith(describeText(open), "Failed to open https://h/\xC3\xA9.tov\nnot found\n\nGenerated at open.cpp:9\n"))
        << describeText(open);

    // The base class describes itself as a traced exception.
    XFileError base(SourceLocation("base.cpp", 1), u"a.tov", nullptr);
    EXPECT_TRUE(startsWith(describeText(base), "Generated at base.cpp:1\n")) << describeText(base);
}

TEST(FileError, ClonesKeepTheirClassNameAndPayload)
{
    const auto payload = std::make_shared<ErrorString>("denied");
    const XFileIoError io(SourceLocation("a.cpp", 3), u"IO.bin", payload);
    const XFileOpenError open(SourceLocation("b.cpp", 4), u"http://u:p@s/Open.bin", payload);
    const XFileError base(SourceLocation("c.cpp", 5), u"Base.bin", payload);
    const XFileError* originals[] = {&io, &open, &base};
    for (const XFileError* original : originals) {
        std::unique_ptr<GeneralException> copy(original->clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(typeid(*copy), typeid(*original));
        const auto* file = dynamic_cast<const XFileError*>(copy.get());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getFileName(), original->getFileName());
        EXPECT_EQ(file->getError(), payload);
        EXPECT_STREQ(file->getLocation().file, original->getLocation().file);
        EXPECT_EQ(file->getLocation().line, original->getLocation().line);
        EXPECT_EQ(beforeSnapshots(describeText(*copy)), beforeSnapshots(describeText(*original)));
        EXPECT_NE(file->getProcessorTraceStack(), original->getProcessorTraceStack());
    }
}

TEST(GlobalLocaleSetup, KeepsTheGlobalLocaleOfItsConstruction)
{
    const std::locale saved = std::locale::global(std::locale::classic());
    {
        // A locale of its own, told apart by name.
        std::locale::global(std::locale(std::locale::classic(), new std::numpunct<char>()));
        const std::locale atConstruction;
        GlobalLocaleSetup setup;
        EXPECT_STREQ(setup.getName(), "GlobalLocaleSetup");
        std::locale::global(std::locale::classic());
        EXPECT_TRUE(setup.getLocale() == atConstruction);
        EXPECT_FALSE(setup.getLocale() == std::locale::classic());
    }
    std::locale::global(saved);
}

} // namespace
