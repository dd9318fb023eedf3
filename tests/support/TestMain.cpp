// The main of every test program: the application object (a QApplication on the offscreen platform for the programs
// that test windows, built with VEXA_TEST_WIDGETS; a QCoreApplication for the layers below the windows), the
// per-test sandbox, and helper processes started as "<test binary> --vexa-helper=<name> ...".
#include "tests/support/Sandbox.h"
#include "tests/support/ScriptedUi.h"

#ifdef VEXA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx::test {
::testing::TestEventListener* MakeSandboxListener();
int RunHelperIfAsked(int argc, char** argv, bool* ran);
} // namespace vx::test

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    bool ran = false;
    int helperResult = vx::test::RunHelperIfAsked(argc, argv, &ran);
    if (ran)
        return helperResult;

    TestApplication app(argc, argv);
    // Outside a scripted test no modal interaction is expected: it fails the test and is answered with Cancel.
    static vx::test::ScriptedUi unexpected;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(vx::test::MakeSandboxListener());
    return RUN_ALL_TESTS();
}
