/*
 * Checks the library version number and the lookup of error texts by code and language when no
 * share directory is set in the environment.
 */
#include "TravekCashProtocolWrapper.h"

#include <QtTest>

class TestCashExports : public QObject
{
    Q_OBJECT

private slots:
    void version() { QCOMPARE(TravekCashProtocolWrapper::POS_GetLibraryVersion(), uint32_t(16778491)); }

    // The language files lie beside the test binaries, as beside the program.
    void errorTextBesideProgram()
    {
        qunsetenv("TRAVEK_LIB_SHARE_DIR");
        QVERIFY(!TravekCashProtocolWrapper::POS_GetErrorString(60, "pl").empty());
        QVERIFY(!TravekCashProtocolWrapper::POS_GetErrorString(65539, "en").empty());
        QVERIFY(TravekCashProtocolWrapper::POS_GetErrorString(12345678, "pl").empty());
        // The language is not treated as a path: "pl/../pl" yields no text, although it would
        // resolve to the same place as "pl".
        QVERIFY(TravekCashProtocolWrapper::POS_GetErrorString(60, "pl/../pl").empty());
        QVERIFY(TravekCashProtocolWrapper::POS_GetErrorString(60, "").empty());
    }
};

QTEST_GUILESS_MAIN(TestCashExports)
#include "tst_cashexports.moc"
