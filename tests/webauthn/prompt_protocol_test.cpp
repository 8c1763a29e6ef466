// The lines between the platform library and its prompt, and what the
// prompt says for each.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include "prompt_protocol.h"
#include "prompt_texts.h"
}

namespace {

// Formats into a buffer of PROMPT_LINE_MAX plus one byte for the terminator. When
// prompt_command_format returns 0, the text "(does not fit)" comes back instead, so any equality
// check on the result fails with a readable value.
std::string format(prompt_command command)
{
    char line[PROMPT_LINE_MAX + 1];
    return prompt_command_format(&command, line, sizeof line) ? line : "(does not fit)";
}

TEST(PromptProtocol, CommandsSurviveTheirLine)
{
    // Each entry is {kind, attempts_left, wrong}. An attempts count of -1 stands for an unknown
    // count; the PIN text test below shows it gives no count in the detail.
    const prompt_command commands[] = {
        {PROMPT_COMMAND_TOUCH, -1, 0},         {PROMPT_COMMAND_INSERT, -1, 0},
        {PROMPT_COMMAND_PIN, 8, 0},            {PROMPT_COMMAND_PIN, 1, 1},
        {PROMPT_COMMAND_PIN, -1, 1},           {PROMPT_COMMAND_PIN_AUTH_BLOCKED, -1, 0},
        {PROMPT_COMMAND_PIN_BLOCKED, -1, 0},   {PROMPT_COMMAND_CLOSE, -1, 0},
    };
    for (const prompt_command &sent : commands) {
        const std::string line = format(sent);
        const prompt_command received = prompt_command_parse(line.c_str());
        EXPECT_EQ(sent.kind, received.kind) << line;
        // Only PIN commands carry the attempts count and the wrong flag across the line, so those
        // fields are compared only for PIN commands.
        if (sent.kind == PROMPT_COMMAND_PIN) {
            EXPECT_EQ(sent.attempts_left, received.attempts_left) << line;
            EXPECT_EQ(sent.wrong, received.wrong) << line;
        }
    }
    // Fixes the exact line form: a PIN request with 7 attempts left after a wrong PIN is sent as
    // "pin 7 1".
    EXPECT_EQ("pin 7 1", format({PROMPT_COMMAND_PIN, 7, 1}));
    // A four-byte buffer cannot hold the touch command's line with its terminator, so
    // prompt_command_format must report this with 0.
    char tiny[4];
    const prompt_command touch{PROMPT_COMMAND_TOUCH, -1, 0};
    EXPECT_EQ(0, prompt_command_format(&touch, tiny, sizeof tiny));
}

TEST(PromptProtocol, MalformedCommandsAreUnknown)
{
    // These lines differ from valid ones by letter case, a trailing space, a missing or extra
    // field, a wrong flag of 2, a count that is not a number or is below -1, or words that are not
    // commands. Each must parse as PROMPT_COMMAND_UNKNOWN.
    for (const char *line : {"", "Touch", "touch ", "pin", "pin 8", "pin 8 2", "pin x 0",
                             "pin -2 0", "pin 8 0 extra", "error", "error other", "closed"})
        EXPECT_EQ(PROMPT_COMMAND_UNKNOWN, prompt_command_parse(line).kind) << '"' << line << '"';
}

TEST(PromptProtocol, AnswersCarryAPinOfOneTo63Bytes)
{
    const char *pin = nullptr;
    EXPECT_EQ(PROMPT_ANSWER_CANCEL, prompt_answer_parse("cancel", &pin));
    EXPECT_EQ(PROMPT_ANSWER_PIN, prompt_answer_parse("pin my PIN 1", &pin));
    EXPECT_STREQ("my PIN 1", pin);
    // "pin " followed by PROMPT_PIN_MAX digits is the longest answer that is accepted; one more
    // digit makes it the too_long case below.
    const std::string longest = "pin " + std::string(PROMPT_PIN_MAX, '7');
    EXPECT_EQ(PROMPT_ANSWER_PIN, prompt_answer_parse(longest.c_str(), &pin));
    const std::string too_long = longest + "7";
    // An empty PIN, "cancel" with a trailing space, an unknown word and an empty line are refused
    // just as the over-long PIN is. Each refusal must also reset the out-pointer to null, even
    // though the previous call left it pointing at a PIN.
    for (const std::string &line : {std::string("pin "), too_long, std::string("cancel "),
                                    std::string("ok"), std::string("")}) {
        EXPECT_EQ(PROMPT_ANSWER_UNKNOWN, prompt_answer_parse(line.c_str(), &pin)) << line;
        EXPECT_EQ(nullptr, pin) << line;
    }
}

TEST(PromptTexts, PinQuestionCountsTheAttemptsLeft)
{
    // The detail is an optional "Wrong PIN. " prefix followed by the count, with the singular
    // "attempt" for 1. With -1 the count is left out, so the detail can be empty.
    struct Case {
        int left;
        int wrong;
        const char *detail;
    } cases[] = {
        {8, 0, "8 attempts left."},
        {7, 1, "Wrong PIN. 7 attempts left."},
        {1, 0, "1 attempt left."},
        {1, 1, "Wrong PIN. 1 attempt left."},
        {-1, 0, ""},
        {-1, 1, "Wrong PIN. "},
    };
    for (const Case &c : cases) {
        prompt_texts texts;
        const prompt_command command{PROMPT_COMMAND_PIN, c.left, c.wrong};
        ASSERT_EQ(1, prompt_texts_for(&command, &texts));
        EXPECT_STREQ("Enter the PIN of your security key", texts.heading);
        EXPECT_STREQ(c.detail, texts.detail);
        EXPECT_STREQ("Cancel", texts.button);
        EXPECT_EQ(1, texts.asks_pin);
    }
}

TEST(PromptTexts, EndedRequestsOfferCloseInsteadOfCancel)
{
    struct Case {
        prompt_command_kind kind;
        const char *heading;
        const char *button;
    } cases[] = {
        {PROMPT_COMMAND_TOUCH, "Touch your security key", "Cancel"},
        {PROMPT_COMMAND_INSERT, "Insert your security key", "Cancel"},
        {PROMPT_COMMAND_PIN_AUTH_BLOCKED, "Too many wrong PINs", "Close"},
        {PROMPT_COMMAND_PIN_BLOCKED, "The security key is locked", "Close"},
    };
    for (const Case &c : cases) {
        prompt_texts texts;
        const prompt_command command{c.kind, -1, 0};
        ASSERT_EQ(1, prompt_texts_for(&command, &texts)) << c.heading;
        EXPECT_STREQ(c.heading, texts.heading);
        EXPECT_STREQ(c.button, texts.button);
        EXPECT_EQ(0, texts.asks_pin);
    }
    // prompt_texts_for returns 0 for the close command, so the prompt has no texts to show for it.
    prompt_texts texts;
    const prompt_command close{PROMPT_COMMAND_CLOSE, -1, 0};
    EXPECT_EQ(0, prompt_texts_for(&close, &texts));
}

}  // namespace
