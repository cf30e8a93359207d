// A restored file whose CRC differs: the question is asked once; "no"
// marks the image's CRCs as dirty, so that later differences go on
// unasked, and "yes" ends with the image-corruption error.
#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"

#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Fat/FatRebuild.h"
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"

namespace Tovra::Testing {
namespace {

class Answers : public QuestionCallback {
public:
    explicit Answers(bool yes) : yes_(yes) {}
    bool askYesNo(const char*, std::uint32_t messageId, bool, int, int, int) override
    {
        asked.push_back(messageId);
        return yes_;
    }
    std::vector<std::uint32_t> asked;

private:
    bool yes_;
};

class FatCheckCrc : public EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        ASSERT_TRUE(manager().addObject(new Utilities::ConfigurationServer(), false));
    }
    void TearDown() override
    {
        installQuestionCallback(nullptr);
        EngineErrorFixture::TearDown();
    }
};

TEST_F(FatCheckCrc, TheAnswerDecidesBetweenAbortAndShowingLaterDifferences)
{
    for (const bool yes : {true, false}) {
        settingsStore().set(Utilities::Keys::kIsCRCDirty, false);
        Answers answers(yes);
        installQuestionCallback(&answers);
        EXPECT_EQ(errorCodeOf([] { CheckCRC(7, 7, "\\", "SAME.BIN"); }), 0);
        EXPECT_TRUE(answers.asked.empty());
        EXPECT_EQ(errorCodeOf([] { CheckCRC(1, 2, "\\DIR\\", "A.BIN"); }), yes ? kFatCrcMismatch : 0);
        EXPECT_EQ(answers.asked, std::vector<std::uint32_t>{Ntfs::QUESTION_CRC32_CHECK_FAILED_ABORT});
        EXPECT_EQ(settingsStore().get(Utilities::Keys::kIsCRCDirty), !yes);
        if (!yes) {
            EXPECT_EQ(errorCodeOf([] { CheckCRC(3, 4, "\\", "B.BIN"); }), 0);
            EXPECT_EQ(answers.asked.size(), 1u) << "asked again after no";
        }
        installQuestionCallback(nullptr);
    }
}

} // namespace
} // namespace Tovra::Testing
