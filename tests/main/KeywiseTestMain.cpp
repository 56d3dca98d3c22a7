// The developer suite's main: GoogleTest's own, with the display chosen by the test process
// before any test runs.

#include "KeywiseSuiteDisplay.h"

int main (int argc, char** argv)
{
    auto* display = new KeywiseSuiteDisplay();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (display); // GoogleTest deletes it
    return RUN_ALL_TESTS();
}
