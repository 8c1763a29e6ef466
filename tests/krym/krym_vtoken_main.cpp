#include "VtokenFixture.h"

std::string krymtest::VtokenTest::suiteDir;
