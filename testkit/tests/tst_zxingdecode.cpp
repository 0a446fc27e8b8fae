// The ZXingReader helper: files found and not found in one run, their order,
// the single-file output (which has no "File:" line), and a missing tool.
#include "ZXingDecode.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Makes small images, some with a symbol and some plain white, hands their paths to zxingDecode()
// and checks the result at each position. The image helpers return an empty string on failure. All
// tests share one temporary folder, so each uses file names of its own.
class ZXingDecodeTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // A symbol written by ZXingWriter, the reader's own companion tool.
    QString written(const QString &name, const QString &format, const QString &text)
    {
        const QString path = m_dir.filePath(name);
        // execute() returns a negative number when the tool cannot start or crashes, so that ends
        // in an empty path too.
        const int rc = QProcess::execute(QStringLiteral("ZXingWriter"), {format, text, path});
        return rc == 0 ? path : QString();
    }

    QString blank(const QString &name)
    {
        QImage image(120, 80, QImage::Format_ARGB32);
        image.fill(Qt::white);
        const QString path = m_dir.filePath(name);
        return image.save(path) ? path : QString();
    }

private slots:
    void severalFilesInOrder()
    {
        const QStringList files{written(QStringLiteral("a.png"), QStringLiteral("QRCode"), QStringLiteral("first")),
                                blank(QStringLiteral("b.png")),
                                written(QStringLiteral("c.png"), QStringLiteral("QRCode"), QStringLiteral("A\nBytes: 00"))};
        // Stops here if an image could not be made, before its absence looks like a decoding
        // fault.
        QVERIFY(!files.contains(QString()));
        const auto results = testkit::zxingDecode(files, QStringLiteral("QRCode"));
        QCOMPARE(results.size(), 3);
        QVERIFY2(results[0].found, qPrintable(results[0].describe()));
        QCOMPARE(results[0].bytes, QByteArray("first"));
        QCOMPARE(results[0].format, QStringLiteral("QRCode"));
        QCOMPARE(results[0].mirrored, false);
        QVERIFY(!results[1].found);
        // An image without a symbol is an ordinary answer, not an error.
        QVERIFY(results[1].error.isEmpty());
        // A decoded text that looks like a key line is not taken for one.
        QCOMPARE(results[2].bytes, QByteArray("A\nBytes: 00"));
    }

    void singleFile()
    {
        const QString file = written(QStringLiteral("single.png"), QStringLiteral("Code128"), QStringLiteral("12345"));
        QVERIFY(!file.isEmpty());
        const auto results = testkit::zxingDecode({file}, QStringLiteral("Code128"));
        QCOMPARE(results.size(), 1);
        QVERIFY(results[0].found);
        QCOMPARE(results[0].bytes, QByteArray("12345"));
        QVERIFY(testkit::zxingDecode({blank(QStringLiteral("single-blank.png"))}, QStringLiteral("Code128"))[0].found == false);
    }

    void missingToolNamesThePackage()
    {
        const QByteArray path = qgetenv("PATH");
        // The folder holds only images, so no reader can be found through PATH. blank() still
        // works because it runs no tool.
        qputenv("PATH", m_dir.path().toLocal8Bit());
        const auto results = testkit::zxingDecode({blank(QStringLiteral("x.png"))}, QStringLiteral("QRCode"));
        // Restored before the checks, since a failing check leaves the method at once and would
        // leave the changed PATH to later tests.
        qputenv("PATH", path);
        QCOMPARE(results.size(), 1);
        QVERIFY(!results[0].found);
        QVERIFY2(results[0].error.contains(QStringLiteral("zxing-cpp-tools")), qPrintable(results[0].error));
    }
};

QTEST_GUILESS_MAIN(ZXingDecodeTest)
#include "tst_zxingdecode.moc"
