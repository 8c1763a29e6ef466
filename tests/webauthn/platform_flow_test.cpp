// The request flow of the platform library (software key build) with a
// scripted stand-in for the prompt program beside it (LD_LIBRARY_PATH points
// at lib/webauthn-soft-scripted): what the prompt is told at each step, what
// each user answer leads to, and how the prompt is started and ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "assertion_request.h"
#include "platform_call.h"
#include "relying_party.h"
#include "soft_key_fixture.h"
#include "webauthn_binding.h"

namespace {

using namespace std::chrono_literals;

// The PIN the tests set on the soft key. The wrong PINs in the answer scripts all differ from it.
const std::string kPin = "482916";

// Before each test: the prompt's log path and a display are set, any answer script from before is
// cleared, and the library is loaded. answers() scripts the prompt's replies as ';'-separated
// step=reply pairs, such as pin=cancel or touch=EXIT.
class ScriptedPrompt : public SoftKeyFixture {
protected:
    void SetUp() override
    {
        SoftKeyFixture::SetUp();
        prompt_log_ = directory_ + "/prompt-log";
        setenv("WEBAUTHN_TEST_PROMPT_LOG", prompt_log_.c_str(), 1);
        // Cleared so a script left by an earlier test in the same process cannot answer this
        // test's prompts; TearDown clears it again.
        unsetenv("WEBAUTHN_TEST_PROMPT_ANSWERS");
        // Without a display no prompt is started at all, as the last test shows by unsetting it.
        setenv("DISPLAY", ":scripted", 1);
        ASSERT_EQ(0, webauthn_load());
    }
    void TearDown() override
    {
        unsetenv("WEBAUTHN_TEST_PROMPT_ANSWERS");
        SoftKeyFixture::TearDown();
    }

    static void answers(const std::string &script)
    {
        setenv("WEBAUTHN_TEST_PROMPT_ANSWERS", script.c_str(), 1);
    }

    // The commands the prompt received ("< ..." lines, without the marker),
    // and "closed" when it ended on the library's word.
    std::vector<std::string> promptCommands() const
    {
        std::vector<std::string> commands;
        std::ifstream in(prompt_log_);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("< ", 0) == 0)
                commands.push_back(line.substr(2));
            else if (line == "closed")
                commands.push_back(line);
        }
        return commands;
    }
    // The lines the prompt logs before its first received command. The descriptor test reads three
    // of them: the prompt's open descriptors, then its blocked and ignored signal sets.
    std::vector<std::string> promptStartLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(prompt_log_);
        for (std::string line; std::getline(in, line) && line.rfind("< ", 0) != 0;)
            lines.push_back(line);
        return lines;
    }
    // The log file appears only once a prompt has started, so a test that must show no prompt
    // either never causes one or first deletes the log.
    bool promptStarted() const { return access(prompt_log_.c_str(), F_OK) == 0; }

    // Polls the prompt's log until it has received the command.
    bool waitForCommand(const std::string &command) const
    {
        // Checks every 20 ms and gives up after 30 s, while the request runs on in another thread.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string &received : promptCommands())
                if (received == command)
                    return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::string touch_file() const { return directory_ + "/touch"; }

    std::string prompt_log_;
};

using Lines = std::vector<std::string>;

// The C library keeps signals 32 and 33 for itself and sets them up in every
// program it starts; they are never the host program's.
constexpr unsigned long long kLibcInternalSignals = 3ull << 31;

// The signal set of a /proc status line ("SigIgn:\t<hex>"), bit n-1 for signal n.
unsigned long long signalSet(const std::string &line, const std::string &field)
{
    // The field must open the line, and the rest is read as hex after leading whitespace. For
    // example, "SigIgn:\t0000000180000000" gives bits 31 and 32, which are signals 32 and 33.
    EXPECT_EQ(0u, line.rfind(field, 0)) << line;
    return std::stoull(line.substr(field.size()), nullptr, 16);
}

TEST_F(ScriptedPrompt, PinIsAskedWithAttemptsLeftAndAgainAfterAWrongOne)
{
    setPin(kPin);
    answers("pin=pin 000000;pin=pin " + kPin);
    AssertionRequest r;
    r.request.user_verification = UV_REQUIRED;
    AssertionOutput out;
    ASSERT_EQ(WEBAUTHN_OK, r.get(out));

    // The prompt is told "pin <attempts left> <flag>". After the wrong 000000, the count falls
    // from 8 to 7 and the flag becomes 1. The library then sends close, and "closed" shows the
    // prompt ended on that word.
    EXPECT_EQ((Lines{"pin 8 0", "pin 7 1", "close", "closed"}), promptCommands());
    const Bytes authenticator_data = out.authenticatorData();
    // Byte 32 of authenticator data, after the 32-byte relying-party id hash, is the flags byte.
    EXPECT_TRUE(authenticator_data[32] & kUserVerified);
    EXPECT_EQ("", verifyAssertion(credential_.public_key_pem, "localhost", r.client_data,
                                  authenticator_data, out.signatureBytes()));
    EXPECT_EQ(8, pinRetriesLeft()) << "a right PIN gives the attempts back";
}

TEST_F(ScriptedPrompt, KeyWithPinIsNotAskedForItWhenVerificationIsNotRequired)
{
    setPin(kPin);
    // Neither the default nor discouraged verification asks for the PIN, even though one is set,
    // and the user-verified flag stays clear.
    for (UserVerification wish : {UV_DEFAULT, UV_DISCOURAGED}) {
        AssertionRequest r;
        r.request.user_verification = wish;
        AssertionOutput out;
        ASSERT_EQ(WEBAUTHN_OK, r.get(out)) << wish;
        EXPECT_FALSE(out.authenticatorData()[32] & kUserVerified) << wish;
    }
    EXPECT_FALSE(promptStarted()) << "nothing to show: no PIN asked, no touch awaited";
}

TEST_F(ScriptedPrompt, ThreeWrongPinsInARowWantTheKeyPluggedInAgain)
{
    setPin(kPin);
    // The final error=cancel dismisses the error the prompt shows after the third wrong PIN.
    answers("pin=pin 1111;pin=pin 2222;pin=pin 3333;error=cancel");
    AssertionRequest r;
    r.request.user_verification = UV_REQUIRED;
    EXPECT_EQ(hresultText(E_WEBAUTHN_PIN_AUTH_BLOCKED), hresultText(platformResult(r)));
    EXPECT_EQ((Lines{"pin 8 0", "pin 7 1", "pin 6 1", "error pin-auth-blocked", "close", "closed"}),
              promptCommands());
    // Three wrong PINs took the count from 8 to 5. From then on the key refuses PIN tries until it
    // is plugged in again.
    EXPECT_EQ(5, pinRetriesLeft());

    // Still plugged in: even the right PIN is refused, and nothing is counted.
    answers("pin=pin " + kPin + ";error=cancel");
    AssertionOutput out;
    // The binding folds the platform's failure into WEBAUTHN_PLATFORM_FAILURE. The count staying
    // at 5 shows that even the right PIN was not tried.
    EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, r.get(out));
    EXPECT_EQ(5, pinRetriesLeft());

    // Unplugging the software key is unloading its library.
    webauthn_unload();
    // A fresh load clears the blocked state, and the right PIN restores all 8 attempts.
    ASSERT_EQ(0, webauthn_load());
    answers("pin=pin " + kPin);
    EXPECT_EQ(WEBAUTHN_OK, r.get(out));
    EXPECT_EQ(8, pinRetriesLeft());
}

TEST_F(ScriptedPrompt, WrongPinOnTheLastAttemptLocksTheKey)
{
    // The second argument sets the attempts left, here one, so the prompt is first told "pin 1 0".
    setPin(kPin, 1);
    answers("pin=pin 9999;error=cancel");
    AssertionRequest r;
    r.request.user_verification = UV_REQUIRED;
    EXPECT_EQ(hresultText(E_WEBAUTHN_PIN_BLOCKED), hresultText(platformResult(r)));
    EXPECT_EQ((Lines{"pin 1 0", "error pin-blocked", "close", "closed"}), promptCommands());
    EXPECT_EQ(0, pinRetriesLeft());

    // A locked key is not asked for a PIN any more; the user is told at once.
    unlink(prompt_log_.c_str());
    answers("error=cancel");
    AssertionOutput out;
    EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, r.get(out));
    EXPECT_EQ((Lines{"error pin-blocked", "close", "closed"}), promptCommands());
    // The counter is still 0 because no request in this test produced a signature.
    EXPECT_EQ(0ul, storedCounter(credential_.id));
}

TEST_F(ScriptedPrompt, CancelOnThePinQuestionRefusesTheRequest)
{
    setPin(kPin);
    AssertionRequest r;
    r.request.user_verification = UV_REQUIRED;
    answers("pin=cancel");
    EXPECT_EQ(hresultText(NTE_USER_CANCELLED), hresultText(platformResult(r)));
    answers("pin=cancel");
    AssertionOutput out;
    EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, r.get(out));
    // Cancelling at the PIN question costs no attempt and signs nothing.
    EXPECT_EQ(8, pinRetriesLeft());
    EXPECT_EQ(0ul, storedCounter(credential_.id));
}

TEST_F(ScriptedPrompt, CancelWhileTheKeyWaitsForItsTouchEndsTheWait)
{
    // With a touch file named, the soft key does not finish until that file appears, and it
    // removes the file when it does, as the touch test checks at its end.
    setenv("VELTARIS_SOFT_AUTHENTICATOR_TOUCH_FILE", touch_file().c_str(), 1);
    answers("touch=cancel");
    AssertionRequest r;
    r.request.timeout_ms = 600000;  // only Cancel can end this request soon
    EXPECT_EQ(hresultText(NTE_USER_CANCELLED), hresultText(platformResult(r)));
    EXPECT_EQ((Lines{"touch", "close", "closed"}), promptCommands());
    EXPECT_EQ(0ul, storedCounter(credential_.id));
}

TEST_F(ScriptedPrompt, TouchIsAskedForAfterThePin)
{
    setPin(kPin);
    setenv("VELTARIS_SOFT_AUTHENTICATOR_TOUCH_FILE", touch_file().c_str(), 1);
    answers("pin=pin " + kPin);
    AssertionRequest r;
    r.request.user_verification = UV_REQUIRED;
    auto result = std::async(std::launch::async, [&] {
        AssertionOutput out;
        const int code = r.get(out);
        // Returns the flags byte on success and the negated code on failure, so a single int tells
        // the two apart.
        return code == WEBAUTHN_OK ? int(out.authenticatorData()[32]) : -code;
    });
    ASSERT_TRUE(waitForCommand("touch"));
    // A zero wait checks that the request is still blocked on the touch after the prompt has been
    // told to ask for one.
    EXPECT_EQ(std::future_status::timeout, result.wait_for(0ms)) << "returned before the touch";
    std::ofstream(touch_file()).put('\n');
    const int flags = result.get();
    ASSERT_GE(flags, 0) << "result code " << -flags;
    EXPECT_TRUE(flags & kUserVerified);
    EXPECT_EQ((Lines{"pin 8 0", "touch", "close", "closed"}), promptCommands());
    EXPECT_NE(0, access(touch_file().c_str(), F_OK)) << "the key takes the touch";
}

TEST_F(ScriptedPrompt, InsertIsAskedForUntilAKeyIsPluggedIn)
{
    const std::string unplugged = credential_file_ + ".unplugged";
    // Moving the credential file away unplugs the soft key. The prompt is told "insert" until the
    // file is back.
    ASSERT_EQ(0, rename(credential_file_.c_str(), unplugged.c_str()));
    AssertionRequest r;
    auto result = std::async(std::launch::async, [&] {
        AssertionOutput out;
        return r.get(out);
    });
    ASSERT_TRUE(waitForCommand("insert"));
    ASSERT_EQ(0, rename(unplugged.c_str(), credential_file_.c_str()));
    EXPECT_EQ(WEBAUTHN_OK, result.get());
    EXPECT_EQ((Lines{"insert", "close", "closed"}), promptCommands());
    // A counter of 1 shows the request signed once after the key came back.
    EXPECT_EQ(1ul, storedCounter(credential_.id));

    ASSERT_EQ(0, rename(credential_file_.c_str(), unplugged.c_str()));
    // Unplugged again, Cancel on the insert question refuses the request.
    answers("insert=cancel");
    EXPECT_EQ(hresultText(NTE_USER_CANCELLED), hresultText(platformResult(r)));
}

TEST_F(ScriptedPrompt, TimeOutCapEndsAnUntouchedRequestEarly)
{
    // The soft key behaves as if never touched, and its own time-out is capped at 300 ms although
    // the request asks for 60000 ms.
    setenv("VELTARIS_SOFT_AUTHENTICATOR_FAIL", "timeout", 1);
    setenv("VELTARIS_SOFT_AUTHENTICATOR_TIMEOUT_MS", "300", 1);
    AssertionRequest r;  // asks for the usual 60 s
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(hresultText(E_WEBAUTHN_TIMEOUT), hresultText(platformResult(r)));
    // 50 s is under the 60 s asked for, so passing shows that the cap, not the request's time-out,
    // ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 50s);
    // The trace still records timeout=60000: the request sent its usual value, and the cap applied
    // inside the key.
    EXPECT_EQ("rp=localhost uv=0 timeout=60000 allow=", traceLines().back());
    EXPECT_EQ((Lines{"touch", "close", "closed"}), promptCommands());
}

TEST_F(ScriptedPrompt, PromptThatVanishesLeavesTheRequestRunning)
{
    setenv("VELTARIS_SOFT_AUTHENTICATOR_TOUCH_FILE", touch_file().c_str(), 1);
    // EXIT makes the scripted prompt quit when told to ask for a touch; the request must still
    // finish once the touch file appears.
    answers("touch=EXIT");
    AssertionRequest r;
    auto result = std::async(std::launch::async, [&] {
        AssertionOutput out;
        return r.get(out);
    });
    ASSERT_TRUE(waitForCommand("touch"));
    std::ofstream(touch_file()).put('\n');
    // The library writes "close" to a prompt that is gone: that must not
    // raise SIGPIPE, which would end this test program.
    EXPECT_EQ(WEBAUTHN_OK, result.get());
}

TEST_F(ScriptedPrompt, PromptGetsNoneOfTheHostsDescriptorsOrSignalSettings)
{
    // A descriptor without close-on-exec, an ignored SIGHUP and a blocked SIGUSR1 in the host: a
    // child that is simply forked and executed inherits all three.
    const int inherited = open("/dev/null", O_RDONLY);  // no O_CLOEXEC
    ASSERT_GE(inherited, 3);
    struct sigaction ignore {}, previous_hup {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous_hup);
    sigset_t usr1, previous_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &previous_mask);

    setPin(kPin);
    answers("pin=pin " + kPin);
    AssertionRequest r;
    r.request.user_verification = UV_REQUIRED;
    AssertionOutput out;
    const int result = r.get(out);

    sigset_t mask_after;
    // Restoring the old settings returns what the host held after the request, so each check below
    // sees the host's state rather than the prompt's.
    pthread_sigmask(SIG_SETMASK, &previous_mask, &mask_after);
    struct sigaction hup_after {};
    sigaction(SIGHUP, &previous_hup, &hup_after);
    EXPECT_EQ(WEBAUTHN_OK, result);
    const Lines started = promptStartLines();
    // The prompt logs its open descriptors, then its /proc SigBlk and SigIgn lines, before any
    // command.
    ASSERT_EQ(3u, started.size());
    EXPECT_EQ("fds 0 1 2", started[0]);
    EXPECT_EQ(0ull, signalSet(started[1], "SigBlk:"));
    // Signals 32 and 33 are masked out of the ignore set, since the C library sets them up itself
    // in every program.
    EXPECT_EQ(0ull, signalSet(started[2], "SigIgn:") & ~kLibcInternalSignals);
    EXPECT_EQ(SIG_IGN, hup_after.sa_handler) << "the host's own settings stay as they were";
    EXPECT_TRUE(sigismember(&mask_after, SIGUSR1));
    EXPECT_EQ(0, fcntl(inherited, F_GETFD)) << "the host's descriptor stays open";
    close(inherited);
    // With no child left, waitpid fails with ECHILD, which shows the prompt process has been
    // waited for.
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG)) << "the prompt has been reaped";
    EXPECT_EQ(ECHILD, errno);
}

TEST_F(ScriptedPrompt, WithoutDisplayNoOneIsAskedAndRequestsEndAtOnce)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setPin(kPin);
    AssertionRequest r;
    r.request.user_verification = UV_REQUIRED;
    // With no display, a request needing a PIN fails at once as verification unavailable. With the
    // credential file deleted, a plain request reports no device. Neither starts a prompt.
    EXPECT_EQ(hresultText(E_WEBAUTHN_UV_UNAVAILABLE), hresultText(platformResult(r)));

    unlink(credential_file_.c_str());
    AssertionRequest plain;
    EXPECT_EQ(hresultText(NTE_DEVICE_NOT_FOUND), hresultText(platformResult(plain)));
    EXPECT_FALSE(promptStarted());
}

}  // namespace
