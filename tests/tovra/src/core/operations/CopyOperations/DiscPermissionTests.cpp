#include "startup/CloneEngine/CloneEngineFixture.h"

#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/operations/CopyOperations/CopyRoutines.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "Utilities/Settings/SettingKeys.h"

#include <deque>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

// Answers the yes/no questions in turn and keeps what they asked.
class AnsweredQuestions : public QuestionCallback {
public:
    bool canAsk() const override { return true; }
    bool askYesNo(const char* text, std::uint32_t messageId, bool, int, int, int) override
    {
        asked.push_back({text != nullptr ? text : "", messageId});
        const bool yes = answers.empty() || answers.front();
        if (!answers.empty())
            answers.pop_front();
        return yes;
    }

    struct Question {
        std::string text;
        std::uint32_t messageId;
    };
    std::deque<bool> answers;
    std::vector<Question> asked;
};

class DiscPermission : public CloneEngineFixture {
protected:
    void TearDown() override
    {
        installQuestionCallback(nullptr);
        engineRunFlags() = EngineRunFlags{};
        CloneEngineFixture::TearDown();
    }
};

// The question before a capture to discs names the discs an image of more
// than one CD takes (its compressed size counted as two thirds), and a
// spanned image of NTFS partitions is asked about once more.
TEST_F(DiscPermission, TheQuestionCountsTheDiscsAndWarnsOfSpannedNtfsImages)
{
    const std::string question = "Proceed with Drive Backup to CD/DVD?";
    const std::string note = "\nAbout 2 CDs or 1 DVDs will be needed";
    const struct {
        const char* name;
        std::uint64_t megabytes;
        int implode;
        bool ntfs;
        std::deque<bool> answers;
        bool sure;
        bool declined;
        std::vector<std::string> texts;
    } cases[] = {
        {"one CD", 600, 0, true, {true}, false, false, {question}},
        {"two CDs", 700, 0, false, {true}, false, false, {question + note}},
        {"compressed to one CD", 900, 3, true, {true}, false, false, {question}},
        {"declined", 100, 0, false, {false}, false, true, {question}},
        {"spanned NTFS taken", 700, 0, true, {true, true}, false, false, {question + note, ""}},
        {"spanned NTFS declined", 700, 0, true, {true, false}, false, true, {question + note, ""}},
        {"no questions under -SURE", 700, 0, true, {false}, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnsweredQuestions questions;
        questions.answers = c.answers;
        installQuestionCallback(&questions);
        engineRunFlags().sureMode = c.sure;
        ClonePoint source;
        source.setTransferOption(OPTION_DISK_TO_FILE);
        source.set(Utilities::Keys::kFlagImplode, c.implode);
        source.getDriveRecord().estimatedUsed = c.megabytes * 2048;
        source.getDriveRecord().partitions.resize(1);
        source.getDriveRecord().partitions[0].gflags = c.ntfs ? CF_NTFS : 0;

        EXPECT_EQ(getPermissionToWriteCDs(source, QUESTION_PROCEED_WITH_DRIVE_BACKUP_TO_CD_R), c.declined);
        ASSERT_EQ(questions.asked.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            if (!c.texts[i].empty()) {
                EXPECT_EQ(questions.asked[i].text, c.texts[i]);
            }
        }
        if (c.texts.size() > 1) {
            EXPECT_EQ(questions.asked[1].messageId, QUESTION_SPANNED_REMOVEABLE_NTFS_IMAGE);
        }
        installQuestionCallback(nullptr);
    }
}

} // namespace
} // namespace Tovra::Testing
