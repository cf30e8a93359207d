#include "ResourceFixture.h"

#include "Utilities/Resources/XDisplayableError.h"

#include <memory>
#include <sstream>

using namespace ResourceTest;
using Tovra::Core::ErrorString;
using Tovra::Core::GeneralException;
using Tovra::Utilities::DisplayableMessage;
using Tovra::Utilities::XDisplayableError;

namespace {

class XDisplayableErrorTest : public ResourceFixture {};

std::string describe(const GeneralException& e)
{
    std::ostringstream out;
    e.describe(out);
    return out.str();
}

} // namespace

TEST_F(XDisplayableErrorTest, DescribesIdTextPayloadThenTheRuntimeDescription)
{
    const DisplayableMessage message(0x1B4A41);
    const XDisplayableError plain(TOVRA_HERE, message);
    const std::string text = describe(plain);
    EXPECT_EQ(text.rfind("[1788481] Unable to open argument file %s\nGenerated at ", 0), 0u) << text;
    EXPECT_EQ(plain.getError(), nullptr);

    const XDisplayableError withPayload(TOVRA_HERE, DisplayableMessage(0x40902, u"850"),
                                        std::make_shared<ErrorString>("volume locked"));
    EXPECT_EQ(withPayload.getMessageId(), 0x40902u);
    EXPECT_EQ(withPayload.getMessageText(), u"Code page 850 not supported.\n");
    const std::string described = describe(withPayload);
    EXPECT_EQ(described.rfind("[264450] Code page 850 not supported.\n\nvolume locked\nGenerated at ", 0), 0u)
        << described;
}

TEST_F(XDisplayableErrorTest, TextIsWrittenAsUtf8)
{
    const XDisplayableError error(TOVRA_HERE, DisplayableMessage(0x5FF00, u"Gr\u00FC\u00DFe \u20AC"));
    EXPECT_EQ(describe(error).rfind("[392960] Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\n", 0), 0u);
}

TEST_F(XDisplayableErrorTest, CloneAndThrowKeepTheMessage)
{
    const auto payload = std::make_shared<ErrorString>("cause");
    const XDisplayableError original(TOVRA_HERE, DisplayableMessage(0x5FF01, u"2", u"3"), payload);
    std::unique_ptr<GeneralException> copy(original.clone());
    auto* clone = dynamic_cast<XDisplayableError*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getMessageId(), 0x5FF01u);
    EXPECT_EQ(clone->getMessageText(), u"Disk 2 of 3");
    EXPECT_EQ(clone->getError(), payload);
    EXPECT_EQ(clone->getLocation().toString(), original.getLocation().toString());
    EXPECT_EQ(describe(*clone), describe(original));

    try {
        throw original;
    } catch (const Tovra::Core::XRuntime& caught) {
        const auto* displayable = dynamic_cast<const XDisplayableError*>(&caught);
        ASSERT_NE(displayable, nullptr);
        EXPECT_EQ(displayable->getMessageText(), u"Disk 2 of 3");
    }
}
