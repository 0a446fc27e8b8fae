/*
 * Checks that console event codes and POSIX signals come out as one of two Qt signals, sigInt or
 * sigTerm. Event codes are handed straight to sendSignal() and the counts are read at once, while
 * process signals are really sent to the test's own process and arrive through the event loop. The
 * last two tests cover the process-wide signal actions: the first live instance receives, and its
 * destruction puts the earlier action back. A handler must exist before each kill(), as the
 * default action of these signals would end the test program.
 */
#include "ConsoleSignalHandler.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <unistd.h>

class ConsoleSignalHandlerTest : public QObject
{
    Q_OBJECT
private slots:
    void eventCodes_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("interrupts");
        QTest::addColumn<int>("terminations");

        QTest::newRow("Ctrl+C") << 0u << true << 1 << 0;
        QTest::newRow("Ctrl+Break") << 1u << true << 1 << 0;
        QTest::newRow("close") << 2u << true << 0 << 1;
        QTest::newRow("3 is no event") << 3u << false << 0 << 0;
        QTest::newRow("4 is no event") << 4u << false << 0 << 0;
        QTest::newRow("log-off") << 5u << true << 0 << 1;
        QTest::newRow("shut-down") << 6u << true << 0 << 1;
        QTest::newRow("largest code") << 0xFFFFFFFFu << false << 0 << 0;
    }

    void eventCodes()
    {
        QFETCH(quint32, code);
        QFETCH(bool, handled);
        QFETCH(int, interrupts);
        QFETCH(int, terminations);
        ConsoleSignalHandler handler;
        QSignalSpy sigInt(&handler, &ConsoleSignalHandler::sigInt);
        QSignalSpy sigTerm(&handler, &ConsoleSignalHandler::sigTerm);
        // No event loop runs between this call and the counts, so the signal must be emitted
        // before sendSignal() returns.
        QCOMPARE(handler.sendSignal(code), handled);
        QCOMPARE(sigInt.count(), interrupts);
        QCOMPARE(sigTerm.count(), terminations);
    }

    void processSignals_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("interrupt");

        QTest::newRow("SIGINT") << SIGINT << true;
        QTest::newRow("SIGQUIT") << SIGQUIT << true;
        QTest::newRow("SIGHUP") << SIGHUP << false;
        QTest::newRow("SIGTERM") << SIGTERM << false;
    }

    void processSignals()
    {
        QFETCH(int, signal);
        QFETCH(bool, interrupt);
        ConsoleSignalHandler handler;
        QSignalSpy sigInt(&handler, &ConsoleSignalHandler::sigInt);
        QSignalSpy sigTerm(&handler, &ConsoleSignalHandler::sigTerm);
        QSignalSpy &expected = interrupt ? sigInt : sigTerm;
        QCOMPARE(::kill(::getpid(), signal), 0);
        // wait() sees only emissions made while it runs, so delivery must come from the event loop
        // and not from inside kill().
        QVERIFY(expected.wait(1000));
        QCOMPARE(expected.count(), 1);
        QCOMPARE((interrupt ? sigTerm : sigInt).count(), 0);
    }

    void firstInstanceStaysReceiver()
    {
        ConsoleSignalHandler first;
        QSignalSpy firstTerm(&first, &ConsoleSignalHandler::sigTerm);
        {
            // Created while first is alive, so it must not take over: the SIGTERM below has to
            // reach first alone.
            ConsoleSignalHandler second;
            QSignalSpy secondTerm(&second, &ConsoleSignalHandler::sigTerm);
            QCOMPARE(::kill(::getpid(), SIGTERM), 0);
            QVERIFY(firstTerm.wait(1000));
            QCOMPARE(secondTerm.count(), 0);
        }
        // Destroying the second instance changed nothing.
        QCOMPARE(::kill(::getpid(), SIGTERM), 0);
        QVERIFY(firstTerm.wait(1000));
        // One emission for each of the two kill() calls; a doubled delivery would raise the count.
        QCOMPARE(firstTerm.count(), 2);
    }

    void receiverRestoresPreviousActions()
    {
        // Taken before the handler exists, as the value to compare with later. A null new action
        // makes sigaction() only query.
        struct sigaction before {};
        ::sigaction(SIGTERM, nullptr, &before);
        {
            ConsoleSignalHandler handler;
            struct sigaction during {};
            ::sigaction(SIGTERM, nullptr, &during);
            QVERIFY(during.sa_handler != before.sa_handler);
        }
        struct sigaction after {};
        ::sigaction(SIGTERM, nullptr, &after);
        QVERIFY(after.sa_handler == before.sa_handler);

        // A new receiver after the old one is gone works again.
        ConsoleSignalHandler again;
        QSignalSpy sigInt(&again, &ConsoleSignalHandler::sigInt);
        QCOMPARE(::kill(::getpid(), SIGINT), 0);
        QVERIFY(sigInt.wait(1000));
    }
};

QTEST_GUILESS_MAIN(ConsoleSignalHandlerTest)
#include "tst_consolesignalhandler.moc"
