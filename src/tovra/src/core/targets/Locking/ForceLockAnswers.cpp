#include "tovra/src/core/targets/Locking/ForceLockAnswers.h"

#include "tovra/src/core/base/LegacyScreenState.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"

namespace Tovra {

namespace {

constexpr int kForce = 0;
constexpr int kCancel = 2;

struct Answers {
    bool sourceAsked = false;
    int source = kCancel;
    bool destinationAsked = false;
    bool destination = false;
};

Answers& answers()
{
    static Answers value;
    return value;
}

// Only a user who sees the question may choose to force.
bool answersOwnQuestions()
{
    return legacyRunFlags().batch || engineRunFlags().sureMode || !legacyScreenState().screensOpen;
}

} // namespace

// Runs that answer their own questions force the source's lock: it can
// dismount no mounted file system here.
int getForceSrcVolumeLocks()
{
    Answers& a = answers();
    if (!a.sourceAsked) {
        a.source = answersOwnQuestions()
                       ? kForce
                       : getQuestionCallback().requesterMsg(QUESTION_FORCE_SRC_LOCK, kCancel,
                                                            BUTTONS_FORCE_VOLUMESNAPSHOT_CANCEL, REQ_VOLUMELOCKER_TXT);
        a.sourceAsked = true;
    }
    return a.source;
}

// A dismount invalidates every open file of the volume: only a user's
// answer forces a destination.
bool getForceDstVolumeLocks()
{
    Answers& a = answers();
    if (!a.destinationAsked) {
        a.destination = !answersOwnQuestions() && getQuestionCallback().askYesNoMsg(QUESTION_FORCE_DST_LOCK, false, 2);
        a.destinationAsked = true;
    }
    return a.destination;
}

void resetForceVolumeLockAnswers()
{
    answers() = Answers();
}

} // namespace Tovra
