#pragma once

// R7_KELAPP_TEST_MAIN(TestClass): R7_GUI_TEST_MAIN with the application object
// of the program (R7KelApp) in place of a bare QApplication, prepared as far
// as the services go (fonts, settings, device cache, logging):
//  - the log sink runs console-only at level 0;
//  - the build texts are the fixed test texts below;
//  - the edition is the maker's, from a record with product version 1.9.9.0
//    that lives as long as the program (setBrandNames may replace it);
//  - the data folder is "<XDG_DATA_HOME>/data", created empty;
//  - R7KelApp::prepareServices(false) has run; no splash, no main window.
// Reach it as static_cast<R7KelApp *>(QCoreApplication::instance()).
#include "R7GuiTest.h"

class R7KelApp;

namespace r7guitest {

// The test build texts.
extern const char kTestBuildShort[]; // "v=test-rev,d=Tue Mar 24 16:50:20 2020"
extern const char kTestBuildLong[];  // "test-rev\nData: Tue Mar 24 16:50:20 2020\nTag: tag_test"

AppHooks kelAppHooks();

// The application object of the test.
R7KelApp *kelApp();
// Puts the test's own record and build texts back (after a test changed them).
void restoreKelApp();

} // namespace r7guitest

#define R7_KELAPP_TEST_MAIN(TestClass)                                                                                 \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return r7guitest::runGuiTest(                                                                                  \
            argc, argv, [] { return std::unique_ptr<R7GuiTestCase>(new TestClass); }, r7guitest::kelAppHooks());       \
    }
