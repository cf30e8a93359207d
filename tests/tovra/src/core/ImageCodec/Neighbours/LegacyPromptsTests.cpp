#include "tovra/src/core/ImageCodec/Neighbours/LegacyPrompts.h"
#include "tovra/src/core/LegacyRunFlags.h"

#include <gtest/gtest.h>

namespace Tovra {
namespace {

// Nobody can answer a question in this build: interactive and batch runs
// alike take the preset, else the question's default; never a silent yes.
TEST(LegacyPrompts, AQuestionTakesItsPresetOrDefaultInEveryRun)
{
    struct Case {
        bool batch;
        bool defaultAnswer;
        int preset;
        bool expected;
    };
    const Case cases[] = {
        {false, false, 0, false}, {false, true, 0, true}, {false, false, 1, true}, {false, true, 2, false},
        {true, false, 0, false},  {true, true, 0, true},  {true, false, 1, true},  {true, true, 2, false},
    };
    const LegacyRunFlags saved = legacyRunFlags();
    for (const Case& c : cases) {
        legacyRunFlags().batch = c.batch;
        EXPECT_EQ(AskYesNoMsg(0, c.defaultAnswer, c.preset), c.expected)
            << "batch " << c.batch << ", default " << c.defaultAnswer << ", preset " << c.preset;
    }
    legacyRunFlags() = saved;
}

} // namespace
} // namespace Tovra
