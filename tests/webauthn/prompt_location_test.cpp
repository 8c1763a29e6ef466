// Where the platform library finds its prompt program: beside itself only.
// Runs against a copy of the software key's library without a prompt beside
// it (lib/webauthn-soft-without-prompt); a program of the prompt's name in the
// working directory and on PATH must never be started.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "assertion_request.h"
#include "platform_call.h"
#include "soft_key_fixture.h"
#include "webauthn_binding.h"

namespace {

class PromptLocation : public SoftKeyFixture {};

TEST_F(PromptLocation, ProgramInWorkingDirectoryOrOnPathIsNeverStarted)
{
    const std::string impostor = directory_ + "/webauthn-prompt";
    const std::string marker = directory_ + "/impostor-started";
    {
        std::ofstream script(impostor);
        script << "#!/bin/sh\ntouch '" << marker << "'\necho 'pin 4829'\nsleep 5\n";
    }
    ASSERT_EQ(0, chmod(impostor.c_str(), 0700));
    char previous_directory[4096];
    ASSERT_NE(nullptr, getcwd(previous_directory, sizeof previous_directory));
    ASSERT_EQ(0, chdir(directory_.c_str()));
    const std::string previous_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (directory_ + ":.:" + previous_path).c_str(), 1);
    setenv("DISPLAY", ":location", 1);

    setPin("4829");
    ASSERT_EQ(0, webauthn_load());
    AssertionRequest r;
    r.request.user_verification = UV_REQUIRED;
    // Without a prompt no one can be asked for the PIN.
    EXPECT_EQ(hresultText(E_WEBAUTHN_UV_UNAVAILABLE), hresultText(platformResult(r)));
    AssertionOutput out;
    EXPECT_EQ(WEBAUTHN_PLATFORM_FAILURE, r.get(out));
    EXPECT_NE(0, access(marker.c_str(), F_OK)) << "the program on PATH was started";

    setenv("PATH", previous_path.c_str(), 1);
    ASSERT_EQ(0, chdir(previous_directory));
    webauthn_unload();
}

}  // namespace
