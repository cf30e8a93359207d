// What the engine asks the user and shows them outside the progress
// screens: yes/no questions, message requesters, typed texts, the peer
// link's connect requester and the window's status text. The interface
// installs its answers; without it the batch form answers.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

class QuestionCallback {
public:
    virtual ~QuestionCallback() = default;

    // Whether a question can reach the user (the interface with its screen).
    virtual bool canAsk() const;
    // Presets: 0 the default, 1 yes (retry), 2 no (cancel); another value
    // asks even in batch mode. Unasked, the preset answers, and no where it
    // would ask.
    virtual bool askYesNo(const char* text, std::uint32_t messageId, bool defaultYes, int preset, int x, int y);
    // The requester of a message with its buttons: the index of the button
    // chosen; the batch answer in batch runs, 0 with nobody to ask.
    virtual int requester(std::uint32_t bodyId, int defaultIndex, int escapeIndex, int batchAnswer,
                          std::uint32_t buttonsId, std::uint32_t titleId);
    // A plain text with its buttons under a title message; 0 unasked.
    virtual int textRequester(const char* body, std::uint32_t buttonsId, std::uint32_t titleId);
    // Retry/Cancel over a text (of the message) under the title message:
    // true for Retry. Cancel in batch runs and with nobody to ask.
    virtual bool askRetryCancel(const char* text, std::uint32_t messageId, std::uint32_t titleId);
    // A notice with one button under a title; nothing in batch runs, the
    // status line or the console with nobody to show it to.
    virtual void notice(const char* text, const char* title, const char* button);
    virtual void closeMessageWindow() noexcept;
    // 1 for OK with a non-empty text; 0 unasked (the text stays). Masked
    // shows the text as stars.
    virtual int requestString(const char* prompt, const char* title, std::string& text, int maxLength, bool masked);
    // The password prompt, upper-cased; false when nothing was entered (the
    // text is then empty).
    virtual bool getPassword(std::string& text, const char* prompt, int maxLength);
    // The requester shown while a peer link connects; false when nobody
    // can see it.
    virtual bool showConnectRequester(bool secondary, const char* body);
    virtual bool connectRequesterCancelled() noexcept;
    virtual void closeConnectRequester() noexcept;
    // The text after the program window's title.
    virtual void showWindowStatus(const char* text);

    bool askYesNoMsg(std::uint32_t messageId, bool defaultYes, int preset, int x = -1, int y = -1);
    // The question without a preset.
    bool askYesNoQuestion(const char* text);
    // The short form: the batch answer is also the default and the Escape
    // answer.
    int requesterMsg(std::uint32_t bodyId, int batchAnswer, std::uint32_t buttonsId, std::uint32_t titleId);
};

// The installed callback, or the batch form.
QuestionCallback& getQuestionCallback() noexcept;
// Null puts the batch form back; answers the callback installed before.
QuestionCallback* installQuestionCallback(QuestionCallback* callback) noexcept;

// A preset's answer: 1 yes, 0 no; -1 when the question must be asked.
int presetAnswer(int preset, bool defaultYes) noexcept;

// Set by -BATCH, -BLIND, -SCRIPT, -SURE, -WIZARD and the settings file's
// sure entry: questions are answered yes, messages go to the clone engine.
bool noPromptMode();
// Yes without asking in no-prompt mode; otherwise the question, whose
// default answers when nobody can be asked. A declined question with
// nobody to ask says so on the status line.
bool AskToProceed(std::uint32_t messageId, bool defaultYes, int x = -1, int y = -1);
// Whether a question was declined since the last call because nobody could
// answer it; the run that asked it did not do what it was given.
bool takeUnansweredDecline() noexcept;

} // namespace Tovra
