#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/startup/Main/ProgramEntry.h"

#include <gtest/gtest.h>

#include <vector>

namespace Tovra {
namespace {

struct Shown {
    std::uint32_t body, buttons, title;
};

class RecordingQuestions : public QuestionCallback {
public:
    int requester(std::uint32_t bodyId, int, int, int batchAnswer, std::uint32_t buttonsId,
                  std::uint32_t titleId) override
    {
        shown.push_back({bodyId, buttonsId, titleId});
        return batchAnswer;
    }
    std::vector<Shown> shown;
};

TEST(HavrelNotice, ShownOnceWithItsTitleAndOkOnlyWhileTheDriversAreLoaded)
{
    RecordingQuestions questions;
    QuestionCallback* before = installQuestionCallback(&questions);
    const LegacyRunFlags saved = legacyRunFlags();

    legacyRunFlags().havrelInstalled = false;
    warnWhenHavrelInstalled();
    EXPECT_TRUE(questions.shown.empty());

    legacyRunFlags().havrelInstalled = true;
    warnWhenHavrelInstalled();
    ASSERT_EQ(questions.shown.size(), 1u);
    EXPECT_EQ(questions.shown[0].body, REQ_HAVREL_INSTALLED_NOWRITE);
    EXPECT_EQ(questions.shown[0].buttons, BUTTON_OK);
    EXPECT_EQ(questions.shown[0].title, REQ_HAVREL_INSTALLED_TITLE);

    legacyRunFlags() = saved;
    installQuestionCallback(before);
}

} // namespace
} // namespace Tovra
