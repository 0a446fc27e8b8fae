/*
 * Checks the testkit helpers for whole files, captured error output and child processes by writing
 * known bytes and reading them back.
 */
#include "Files.h"
#include "StderrCapture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

class TestKitTest : public QObject
{
    Q_OBJECT
private slots:
    void filesRoundTrip()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("a/b/c.bin"));
        // The length is given because the first byte is zero and would end a C string at once.
        const QByteArray bytes("\x00\x01\xff", 3);
        QVERIFY(testkit::writeWholeFile(path, bytes));
        QCOMPARE(testkit::readWholeFile(path), bytes);
        QVERIFY(testkit::readWholeFile(dir.filePath(QStringLiteral("missing"))).isEmpty());
    }

    void stderrIsCapturedAndRestored()
    {
        {
            // The inner scope destroys the first capture before the second starts, so the second
            // must begin empty.
            testkit::StderrCapture capture;
            std::fputs("one\n", stderr);
            std::fputs("two\n", stderr);
            QCOMPARE(capture.text(), QByteArray("one\ntwo\n"));
        }
        testkit::StderrCapture again;
        QVERIFY(again.text().isEmpty());
    }

    void childStderrAndExit()
    {
        const testkit::ChildResult r = testkit::runInChild([] { std::fputs("from child", stderr); });
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.stdErr, QByteArray("from child"));
    }
};

QTEST_GUILESS_MAIN(TestKitTest)
#include "tst_testkit.moc"
