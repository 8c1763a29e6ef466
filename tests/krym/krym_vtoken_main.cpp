#include "VtokenFixture.h"

std::string krymtest::VtokenTest::suiteDir;

namespace {
// Removes the state directory that the library was loaded with.
class SuiteDirCleanup : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (!krymtest::VtokenTest::suiteDir.empty())
            std::filesystem::remove_all(krymtest::VtokenTest::suiteDir);
    }
};
::testing::Environment* const s_cleanup = ::testing::AddGlobalTestEnvironment(new SuiteDirCleanup);
} // namespace
