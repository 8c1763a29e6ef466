// No module library loaded at start-up: the enrollment's device steps fail
// with a text that says so and call nothing through the missing function
// list. A program of its own, as the library is loaded once per process.
#include "enroll_fixture.h"
#include "krym.h"

namespace enroll_test {
namespace {

class EnrollWithoutModuleLibrary : public EnrollTest {
protected:
    void SetUp() override
    {
        env = std::make_unique<e2e::Environment>(EnvironmentOptions());
        // The window loads what this names when it is built: nothing.
        setenv("KRYM_LIBRARY", (env->Root() + "/no-such-dir/krym.so").c_str(), 1);
        gui::WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        LogIn();
    }
};

TEST_F(EnrollWithoutModuleLibrary, DeviceStepsFailWithATextThatSaysSo)
{
    ASSERT_EQ(g_pFunctionList, nullptr);
    env->PlugModule(1, "VT-NOLIB-0001");
    StartModuleTrace();
    const Run run = Enroll("mia@veltaris.test");
    const std::string text =
        "Failed to initialize Tarnix device: The Tarnix device library was not loaded when the program "
        "started (see the log file); restart the program once it is installed.";
    EXPECT_EQ(Final(run).message, text);
    EXPECT_EQ(Final(run).caption, "Error");
    EXPECT_TRUE(LoggedError(text));
    EXPECT_TRUE(run.status.empty());
    EXPECT_TRUE(EnrollButton()->IsEnabled());
    EXPECT_TRUE(ModuleTrace().empty()) << "the module library was called";
    // The user was looked up before the device steps; nothing more was asked.
    EXPECT_EQ(env->Requests("csrParameters").size(), 1u);
    EXPECT_TRUE(env->Requests("showCertificate").empty());
    StopModuleVariables();
    EXPECT_FALSE(ReadModule(1, kUserPin).initialized);
}

} // namespace
} // namespace enroll_test
