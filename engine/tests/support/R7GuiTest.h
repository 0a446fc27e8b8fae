/*
 * Gathers the headers a widget test includes and supplies its main function through one macro,
 * which hands runGuiTest a factory instead of a finished test object.
 */
#pragma once

// Everything a widget test of the engine needs.
#include "R7GuiTestCase.h"
#include "R7QtMessageTrap.h"
#include "R7ScriptedPrompts.h"
#include "R7TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

// The lambda delays construction: runGuiTest calls it once the QApplication exists, which a test
// with widgets as members needs.
#define R7_GUI_TEST_MAIN(TestClass)                                                                                    \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return r7guitest::runGuiTest(argc, argv,                                                                       \
                                     [] { return std::unique_ptr<R7GuiTestCase>(new TestClass); });                   \
    }
