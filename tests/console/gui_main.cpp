// The GUI tests start the toolkit for real (a display is needed: xvfb-run)
// with the program's application name and XDG directories of their own.
#include <string>

#include <gtest/gtest.h>

#include "gui_toolkit.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::string home;
    if (!gui::StartToolkit(argv[0], "veltaris-gui", &home))
        return 1;
    const int result = RUN_ALL_TESTS();
    gui::StopToolkit(home);
    return result;
}
