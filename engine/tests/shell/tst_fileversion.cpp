// The version record: what each kind of version block (and each kind of
// broken or foreign file) reads as, with its log line; the record of the
// running program; and the block the build writes, checked with readelf and
// objcopy.
#include "R7FileVersion.h"
#include "ShellRig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>

namespace {

QString dotted(const R7FileVersion::v &v)
{
    return QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.third).arg(v.fourth);
}

QString dotted(const QJsonValue &numbers)
{
    QStringList parts;
    for (const QJsonValue &n : numbers.toArray())
        parts << QString::number(n.toInt());
    return parts.join(QLatin1Char('.'));
}

// Builds the text of a version block, one key per line with a closing NUL. A null argument leaves
// its line out, while an empty but non-null one would still write the key with nothing after the
// equals sign. The variants without a key therefore pass QByteArray() and not "".
QByteArray block(const QByteArray &name, const QByteArray &product, const QByteArray &file)
{
    QByteArray text;
    if (!name.isNull())
        text += "ProductName=" + name + '\n';
    if (!product.isNull())
        text += "ProductVersion=" + product + '\n';
    if (!file.isNull())
        text += "FileVersion=" + file + '\n';
    return text + '\0';
}

// The number is the errno value in decimal, so the expected lines are built from the constants and
// not from their values on one platform.
QString logLine(const char *text, int code)
{
    return QString::fromLatin1(text) + QString::number(code);
}

} // namespace

// The probe program is the common starting point: initTestCase derives damaged or altered copies
// from it, readsVariants reads those from outside, and the later tests run the program and let it
// report on itself as JSON.
class FileVersionTest : public QObject
{
    Q_OBJECT
private:
    // Holds the variants for the whole run. It is filled once by initTestCase, read by the test
    // functions, and deleted with its contents when the test object goes.
    QTemporaryDir m_variants;

    // Only forms the path and creates nothing; the "missing file" row relies on that.
    QString variant(const QString &name) const { return m_variants.filePath(name); }
    static QString probeProgram() { return testkit::buildProgram(QStringLiteral("fileversion_probe")); }

    // A failed QVERIFY2 marks the running test as failed but returns from this helper only, so the
    // caller carries on with its next statement.
    void objcopy(const QStringList &arguments)
    {
        const auto result = ShellRig::run(QStringLiteral(R7_OBJCOPY), arguments);
        QVERIFY2(result.exitCode == 0, result.err.constData());
    }

    // Copies the probe program with the contents of its .r7version section replaced by the given
    // text. The input and output paths differ, so the built program stays as it was. The .block
    // file is left beside the variant on purpose: readsVariants finds it by that suffix and parses
    // the same text without the program around it.
    void makeBlockVariant(const QString &name, const QByteArray &text)
    {
        const QString blockFile = variant(name + QStringLiteral(".block"));
        QVERIFY(testkit::writeWholeFile(blockFile, text));
        objcopy({QStringLiteral("--update-section"), QStringLiteral(".r7version=") + blockFile,
                 probeProgram(), variant(name)});
    }

private slots:
    // Runs once before the test functions. The names given here are the ones the data rows look
    // up, so a renamed variant has to be changed in both places.
    void initTestCase()
    {
        QVERIFY(m_variants.isValid());
        makeBlockVariant(QStringLiteral("product-3.0"), block("TRAVEK KEL", "3.0", "3.0.6.850"));
        makeBlockVariant(QStringLiteral("product-3.x.6"), block("TRAVEK KEL", "3.x.6", "3.0.6.850"));
        makeBlockVariant(QStringLiteral("product-70000.1"), block("TRAVEK KEL", "70000.1", "3.0.6.850"));
        makeBlockVariant(QStringLiteral("product-1..2"), block("TRAVEK KEL", "1..2", "3.0.6.850"));
        makeBlockVariant(QStringLiteral("no-file-version"), block("TRAVEK KEL", "1.9.9.0", QByteArray()));
        makeBlockVariant(QStringLiteral("short-file-version"), block("TRAVEK KEL", "1.9.9.0", "3.0.6"));
        makeBlockVariant(QStringLiteral("no-product-name"), block(QByteArray(), "1.9.9.0", "3.0.6.850"));
        makeBlockVariant(QStringLiteral("branded"), block("BRENZ KEL", "1.9.9.0", "3.0.6.850"));
        makeBlockVariant(QStringLiteral("crlf-repeats"),
                         "Comments=serwis\r\nProductName=TRAVEK KEL\r\nProductName=INNY\r\n"
                         "ProductVersion=2.1\r\nFileVersion=2.1.0.7\r\nFileVersion=9.9.9.9\r\n");
        // Filler of 80 bytes a line (9 for the key and equals sign, 70 for the value, 1 for the
        // newline), so the loop stops after 896 lines at exactly 71680 bytes. It goes behind a
        // complete, valid block, which means that only the size can be the reason for the refusal
        // expected later.
        QByteArray huge;
        while (huge.size() < 70 * 1024)
            huge += "Comments=" + QByteArray(70, 'x') + '\n';
        makeBlockVariant(QStringLiteral("70-KiB-block"), block("TRAVEK KEL", "1.9.9.0", "3.0.6.850") + huge);
        objcopy({QStringLiteral("--remove-section"), QStringLiteral(".r7version"), probeProgram(),
                 variant(QStringLiteral("no-section"))});
        // Two copies that begin like the real program and then break off, at different depths, and
        // a text file whose single line would be a valid key if it stood in a version section.
        const QByteArray probe = testkit::readWholeFile(probeProgram());
        QVERIFY(testkit::writeWholeFile(variant(QStringLiteral("first-64-bytes")), probe.left(64)));
        QVERIFY(testkit::writeWholeFile(variant(QStringLiteral("first-4-KiB")), probe.left(4096)));
        QVERIFY(testkit::writeWholeFile(variant(QStringLiteral("text-file")), "ProductName=TRAVEK KEL\n"));
        QVERIFY(QDir().mkpath(variant(QStringLiteral("a-folder"))));
    }

    // An empty log column means that reading must log nothing. Where reading fails, the whole
    // record is expected to be blank: an empty name and zeros in both versions, even if the block
    // did hold some valid keys.
    void readsVariants_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("productName");
        QTest::addColumn<QString>("fileVersion");
        QTest::addColumn<QString>("productVersion");
        QTest::addColumn<QString>("log");

        const QString none;
        const QString zero = QStringLiteral("0.0.0.0");
        QTest::newRow("as built") << probeProgram() << "TRAVEK KEL" << "3.0.6.850" << "1.9.9.0" << none;
        QTest::newRow("product version 3.0") << variant("product-3.0") << "TRAVEK KEL" << "3.0.6.850" << "3.0.0.0"
                                             << none;
        // A part that is no number counts as 0 and keeps its place, so the 6 stays third: 3.x.6
        // reads as 3.0.6.0.
        QTest::newRow("product version 3.x.6")
            << variant("product-3.x.6") << "TRAVEK KEL" << "3.0.6.850" << "3.0.6.0" << none;
        // A part that does not fit into 16 bits becomes 0. It is neither clipped to 65535 nor
        // wrapped to 4464, and the 1 behind it is still read.
        QTest::newRow("product part past 65535")
            << variant("product-70000.1") << "TRAVEK KEL" << "3.0.6.850" << "0.1.0.0" << none;
        QTest::newRow("empty product part") << variant("product-1..2") << "TRAVEK KEL" << "3.0.6.850" << "1.0.2.0"
                                            << none;
        // This block has a valid name and product version, yet neither is kept once the file
        // version cannot be read.
        QTest::newRow("no file version") << variant("no-file-version") << "" << zero << zero
                                         << logLine("Error in VerQueryValue: ", EINVAL);
        // The file version must have all four numbers, whereas a short product version such as 3.0
        // is filled up with zeros.
        QTest::newRow("file version of three numbers")
            << variant("short-file-version") << "" << zero << zero << logLine("Error in VerQueryValue: ", EINVAL);
        // The one failure line here without an error number at its end.
        QTest::newRow("no product name") << variant("no-product-name") << "" << zero << zero
                                         << "Can't obtain ProductName and ProductVersion";
        QTest::newRow("branded") << variant("branded") << "BRENZ KEL" << "3.0.6.850" << "1.9.9.0" << none;
        QTest::newRow("CR LF, repeated and unknown keys")
            << variant("crlf-repeats") << "TRAVEK KEL" << "2.1.0.7" << "2.1.0.0" << none;
        QTest::newRow("block over 64 KiB") << variant("70-KiB-block") << "" << zero << zero
                                           << logLine("GetFileVersionInfo failed with error ", EFBIG);
        QTest::newRow("no section") << variant("no-section") << "" << zero << zero
                                    << logLine("GetFileVersionInfoSize failed with error ", ENODATA);
        QTest::newRow("cut after 64 bytes") << variant("first-64-bytes") << "" << zero << zero
                                            << logLine("GetFileVersionInfoSize failed with error ", ENOEXEC);
        QTest::newRow("cut after 4 KiB") << variant("first-4-KiB") << "" << zero << zero
                                         << logLine("GetFileVersionInfoSize failed with error ", ENOEXEC);
        QTest::newRow("not a program") << variant("text-file") << "" << zero << zero
                                       << logLine("GetFileVersionInfoSize failed with error ", ENOEXEC);
        // A folder gets past the size step and fails in the next one, hence the different function
        // name in the log line, while a path that does not exist already fails at the size.
        QTest::newRow("a folder") << variant("a-folder") << "" << zero << zero
                                  << logLine("GetFileVersionInfo failed with error ", EIO);
        QTest::newRow("missing file") << variant("missing") << "" << zero << zero
                                      << logLine("GetFileVersionInfoSize failed with error ", ENOENT);
    }
    void readsVariants()
    {
        QFETCH(QString, file);
        QFETCH(QString, productName);
        QFETCH(QString, fileVersion);
        QFETCH(QString, productVersion);
        QFETCH(QString, log);

        ShellRig rig;
        // Drops whatever was logged before, so that the comparison below sees only the lines from
        // reading this file.
        rig.takeLog();
        const R7FileVersion version(file);
        QCOMPARE(version.getProductName(), productName);
        QCOMPARE(dotted(version.fileVersion()), fileVersion);
        QCOMPARE(dotted(version.productVersion()), productVersion);
        // Compares the full list, so a second line, or a line on a successful read, fails the row
        // as well.
        QCOMPARE(rig.takeLog(), log.isEmpty() ? QStringList() : QStringList{log});

        // The same steps on the block text alone give the same record.
        if (file.startsWith(m_variants.path()) && QFile::exists(file + QStringLiteral(".block")) && log.isEmpty()) {
            // Reached only by variants that have a .block file and read without an error. The
            // program as built lies outside the variants folder, and the rows with a log line are
            // left out by the last condition.
            const R7FileVersion fromText
                = R7FileVersion::fromBlockText(testkit::readWholeFile(file + QStringLiteral(".block")));
            QCOMPARE(fromText.getProductName(), productName);
            QCOMPARE(dotted(fromText.productVersion()), productVersion);
        }
    }

    void runningProgramReadsItsOwnBlock_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("withLog");
        QTest::addColumn<QString>("productName");
        QTest::addColumn<QString>("stdErr"); // a part of it; empty: nothing at all

        QTest::newRow("as built") << probeProgram() << false << "TRAVEK KEL" << QString();
        QTest::newRow("quoted name") << testkit::buildProgram(QStringLiteral("fileversion_probe_quoted")) << false
                                     << "Kasa \"A\" \\ B" << QString();
        // Without --log the same failure must leave standard error empty; the next row repeats it
        // with --log and expects the line.
        QTest::newRow("failure before the log exists")
            << variant("no-section") << false << QString() << QString();
        QTest::newRow("failure logged") << variant("no-section") << true << QString()
                                        << logLine("GetFileVersionInfoSize failed with error ", ENODATA);
        QTest::newRow("no file version logged")
            << variant("no-file-version") << true << QString() << logLine("Error in VerQueryValue: ", EINVAL);
    }
    void runningProgramReadsItsOwnBlock()
    {
        QFETCH(QString, program);
        QFETCH(bool, withLog);
        QFETCH(QString, productName);
        QFETCH(QString, stdErr);

        // Adds the owner's execute bit to the permissions already there, so that the variant can
        // be started whatever mode it was written with.
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        const auto result = ShellRig::run(program, withLog ? QStringList{QStringLiteral("--log")} : QStringList());
        // Holds for the failing rows too: a record that cannot be read shows in the JSON and on
        // standard error, not in the exit code.
        QCOMPARE(result.exitCode, 0);
        const QJsonObject record = QJsonDocument::fromJson(result.out).object();
        QCOMPARE(record.value(QStringLiteral("productName")).toString(), productName);
        if (stdErr.isEmpty())
            QVERIFY2(result.err.isEmpty(), result.err.constData());
        else
            QVERIFY2(result.err.contains(stdErr.toUtf8()), result.err.constData());
    }

    // Takes the record as the program reports it, then looks at the same section through readelf,
    // so the program's own reader is compared with an independent one. The date and revision
    // change from build to build; they are checked for form first and then used to put together
    // the expected text.
    void blockMatchesReadelf()
    {
        const auto probe = ShellRig::run(probeProgram(), {});
        const QJsonObject record = QJsonDocument::fromJson(probe.out).object();
        QCOMPARE(dotted(record.value(QStringLiteral("fileVersion"))), QStringLiteral("3.0.6.850"));
        QCOMPARE(dotted(record.value(QStringLiteral("productVersion"))), QStringLiteral("1.9.9.0"));
        const QString revision = record.value(QStringLiteral("revision")).toString();
        const QString date = record.value(QStringLiteral("date")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}$"))
                     .match(date)
                     .hasMatch(),
                 qPrintable(date));
        QCOMPARE(record.value(QStringLiteral("tag")).toString(), QStringLiteral("tag_0.1.0"));
        // The revision names a commit of this checkout (not necessarily the
        // newest: a commit may land between the build and the test).
        const QRegularExpressionMatch described
            = QRegularExpression(QStringLiteral("^[\\w./-]+-\\d+-g([0-9a-f]{7,40})$")).match(revision);
        // With no git configured, the revision has to be "unknown". With git, "unknown" is
        // accepted as well, and anything else must have the form name-count-ghash; from
        // tag_0.1.0-12-gabc1234 the pattern captures abc1234.
        if (QByteArray(R7_GIT).isEmpty() || revision == QLatin1String("unknown")) {
            QCOMPARE(revision, QStringLiteral("unknown"));
        } else {
            QVERIFY2(described.hasMatch(), qPrintable(revision));
            // cat-file -e prints nothing and exits with 0 if the object exists. The ^{commit}
            // suffix makes it fail for a hash that names a tree or a blob.
            const auto git = ShellRig::run(QStringLiteral(R7_GIT),
                                           {QStringLiteral("-C"), testkit::sourceDir(), QStringLiteral("cat-file"),
                                            QStringLiteral("-e"), described.captured(1) + QStringLiteral("^{commit}")});
            QCOMPARE(git.exitCode, 0);
        }

        // readelf shows the block as it was configured ...
        const auto dump = ShellRig::run(QStringLiteral(R7_READELF),
                                        {QStringLiteral("-p"), QStringLiteral(".r7version"), probeProgram()});
        QCOMPARE(dump.exitCode, 0);
        // Puts the block together again from the dump. The heading and blank lines are skipped,
        // and the offset in brackets is cut from the front of each remaining line. The pieces are
        // joined without a separator because readelf writes the block's own newlines as a visible
        // backslash and n, which are turned back into real newlines afterwards.
        QString shown;
        for (const QString &line : QString::fromUtf8(dump.out).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("String dump")) || line.trimmed().isEmpty())
                continue;
            shown += line.trimmed().remove(QRegularExpression(QStringLiteral("^\\[\\s*[0-9a-f]+\\]\\s+")));
        }
        shown.replace(QLatin1String("\\n"), QLatin1String("\n"));
        QCOMPARE(shown, QStringLiteral("ProductName=TRAVEK KEL\nProductVersion=1.9.9.0\nFileVersion=3.0.6.850\n"
                                       "FileDescription=TRAVEK KEL %1 (%2)\n")
                            .arg(date, revision));

        // ... in a section that is present and not loaded into memory.
        const auto sections = ShellRig::run(QStringLiteral(R7_READELF),
                                            {QStringLiteral("-S"), QStringLiteral("-W"), probeProgram()});
        // Matches the section's row in the wide listing, where each section takes one line: type,
        // an address of all zeros, offset, size, entry size, then the flags. The flags group may
        // be empty, which is what a section without flags shows.
        const QRegularExpressionMatch row
            = QRegularExpression(QStringLiteral("\\] \\.r7version\\s+PROGBITS\\s+0+ [0-9a-f]+ [0-9a-f]+ [0-9a-f]{2} "
                                                "([A-Z]*)\\s"))
                  .match(QString::fromUtf8(sections.out));
        QVERIFY2(row.hasMatch(), sections.out.constData());
        // A is the flag for a section that takes up memory while the program runs.
        QVERIFY2(!row.captured(1).contains(QLatin1Char('A')), qPrintable(row.captured(1)));
    }

    void buildStepRewritesOnlyOnChange()
    {
        ShellRig rig;
        const QString out = rig.path(QStringLiteral("r7_version_block.cpp"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Fixes the build date, as 1585068620 is 24 March 2020, 16:50:20 UTC. Without it two runs
        // would write different dates, and the check for unchanged output could not hold.
        environment.insert(QStringLiteral("SOURCE_DATE_EPOCH"), QStringLiteral("1585068620"));
        // Runs the generator script by itself and returns its exit code. The -D settings must
        // stand before -P, or cmake does not pass them to the script. GIT is empty so that the
        // revision comes out as "unknown" whatever checkout the test runs in.
        auto generate = [&](const QString &name) {
            return ShellRig::run(QStringLiteral(R7_CMAKE),
                                 {QStringLiteral("-DOUT=") + out, QStringLiteral("-DSOURCE_DIR=") + rig.dir.path(),
                                  QStringLiteral("-DGIT="), QStringLiteral("-DPRODUCT_NAME=") + name,
                                  QStringLiteral("-DPRODUCT_VERSION=1.9.9.0"), QStringLiteral("-DFILE_VERSION=3.0.6.850"),
                                  QStringLiteral("-DRELEASE_TAG=tag_3.0.6.beta5"), QStringLiteral("-P"),
                                  testkit::sourceDir() + QStringLiteral("/cmake/R7VersionBlock.cmake")},
                                 {}, environment)
                .exitCode;
        };
        QCOMPARE(generate(QStringLiteral("TRAVEK KEL")), 0);
        const QByteArray first = testkit::readWholeFile(out);
        QVERIFY(first.contains("const char date[] = \"Tue Mar 24 16:50:20 2020\";"));
        QVERIFY(first.contains("const char revision[] = \"unknown\";"));
        QVERIFY(first.contains("const char tag[] = \"tag_3.0.6.beta5\";"));
        QVERIFY(first.contains("FileDescription=TRAVEK KEL Tue Mar 24 16:50:20 2020 (unknown)"));

        // Same inputs: the file is left alone, so nothing is rebuilt.
        const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
        QFile file(out);
        // setFileTime needs an open file, and ReadWrite opens it without truncating, so the
        // contents stay equal to what the generator would write.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(generate(QStringLiteral("TRAVEK KEL")), 0);
        QCOMPARE(QFileInfo(out).lastModified(), old);

        // One changed input is enough for a rewrite, which shows in both the timestamp and the new
        // name.
        QCOMPARE(generate(QStringLiteral("BRENZ KEL")), 0);
        QVERIFY(QFileInfo(out).lastModified() != old);
        QVERIFY(testkit::readWholeFile(out).contains("ProductName=BRENZ KEL"));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(FileVersionTest)

#include "tst_fileversion.moc"
