// testkit's signed catalogue files, checked with gzip, python3 and openssl.
#include "Files.h"
#include "catalogue.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run
{
    // Stays -1 when the program does not start, times out or crashes, so a comparison with 0 fails
    // in each case.
    int exitCode = -1;
    QByteArray out;
};

Run run(const QString &program, const QStringList &arguments, const QString &workDir, const QByteArray &input = {})
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(30000))
        return result;
    process.write(input);
    // Closing the channel gives the program end of input; python3 reads standard input to its end
    // and would otherwise wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    return result;
}

const QByteArray Json = R"({"publickeys":[{"name":"travek","modulus":"C0FFEE","exponent":"010001"}],)"
                        R"("ejournals":[{"deviceType":104,"fmLayout":1,"comment":"zażółć"}]})";

} // namespace

// Writes catalogues into a temporary directory and has outside programs unpack, parse and verify
// them. The order inside the first test matters: the unpacked text feeds the JSON checks, and the
// public key has to be on disk before openssl runs.
class TestKitCatalogueTest : public QObject
{
    Q_OBJECT
private slots:
    void defaultOutputPassesIndependentTools()
    {
        QTemporaryDir dir;
        const QString path = testkit::writeSignedCatalogue(dir.path(), QStringLiteral("file.json.gz"), Json);
        QCOMPARE(path, dir.filePath("file.json.gz"));
        QVERIFY(QFile::exists(dir.filePath("file.sign")));

        QCOMPARE(run("gzip", { "-t", "file.json.gz" }, dir.path()).exitCode, 0);
        const Run plain = run("gzip", { "-dc", "file.json.gz" }, dir.path());
        QCOMPARE(plain.exitCode, 0);
        QCOMPARE(plain.out, Json);
        QVERIFY(testkit::writeWholeFile(dir.filePath("input.json"), Json));
        // python3 compares parsed values, not text; if it fails, nothing reaches its standard
        // output and the comparison with 'same' fails.
        const Run same = run("python3", { "-c",
                                           "import json,sys; a=json.load(sys.stdin); "
                                           "b=json.load(open(sys.argv[1], encoding='utf-8')); "
                                           "print('same' if a==b else 'differs')",
                                           "input.json" },
                              dir.path(), plain.out);
        QCOMPARE(same.out.trimmed(), QByteArray("same"));
        QCOMPARE(run("python3", { "-m", "json.tool" }, dir.path(), plain.out).exitCode, 0);

        QVERIFY(testkit::writeWholeFile(dir.filePath("catalogue-pub.pem"),
                                        testkit::publicKeyPem(testkit::TestKey::Catalogue)));
        // The signature covers the compressed file as it lies on disk, not the JSON inside it.
        const Run verified = run("openssl",
                                 { "dgst", "-sha256", "-verify", "catalogue-pub.pem", "-signature", "file.sign",
                                   "file.json.gz" },
                                 dir.path());
        QCOMPARE(verified.out.trimmed(), QByteArray("Verified OK"));
    }

    void optionsChangeWhatIsWritten()
    {
        QTemporaryDir dir;
        testkit::SignedCatalogueOptions options;
        options.storeUncompressed = true;
        options.noSignatureFile = true;
        // The signature name is cut at the first dot: x.y.z goes with x.sign, not x.y.sign.
        const QString path = testkit::writeSignedCatalogue(dir.path(), QStringLiteral("x.y.z"), Json, options);
        QCOMPARE(testkit::readWholeFile(path), Json);
        QVERIFY(!QFile::exists(dir.filePath("x.sign")));

        // Starting again from the defaults clears noSignatureFile, which would otherwise leave
        // x.sign unwritten.
        options = {};
        options.junkSignatureSize = 131073;
        testkit::writeSignedCatalogue(dir.path(), QStringLiteral("x.y.z"), Json, options);
        QCOMPARE(testkit::readWholeFile(dir.filePath("x.sign")).size(), 131073);

        options = {};
        options.zeroPayloadSize = 65 * 1024 * 1024;
        const QString big = testkit::writeSignedCatalogue(dir.path(), QStringLiteral("big.json.gz"), {}, options);
        // 65 MiB of zeros shrink about a thousandfold under deflate, to roughly 66 KB, so the 200
        // KB bound shows that the payload was compressed.
        QVERIFY(QFileInfo(big).size() < 200 * 1024);
        QCOMPARE(run("gzip", { "-t", "big.json.gz" }, dir.path()).exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestKitCatalogueTest)
#include "tst_testkit_catalogue.moc"
