// The configuration reports: the register of configuration changes and the
// current configuration, read from hand-composed journal documents in a
// device cache and compared with hand-written expected texts; damaged and
// truncated documents, and both reports through the worker into text and PDF.
#include "ConfigReportFixtures.h"
#include "ReportWorkerRig.h"
#include "SaleLinesFixture.h"

#include "ConfigChangeReport.h"
#include "ConfigChangeReport_p.h"
#include "CurrentConfigReport.h"
#include "Files.h"
#include "R7KELDocumentRenderer.h"
#include "R7ProtMemFile.h"
#include "R7StringFormatter.h"

#include "PdfTools.h"
#include "Process.h"
#include "R7GuiTest.h"
#include "R7KelAppTestMain.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace configfix;

namespace {

QString sourceDir()
{
    return testkit::sourceDir() + QStringLiteral("/engine/tests/documents");
}

// An unreadable file becomes a single marker line naming it, so the comparison in the calling test
// fails with the cause in its message instead of comparing against nothing.
QStringList goldenLines(const QString &name)
{
    QFile file(sourceDir() + QStringLiteral("/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing %1>").arg(name)};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// The device description has to be the one the report under test gets, so that the blocks printed
// into the expected text are decoded from the same reading of the bytes.
R7ProtMemFile parsed(const Document &doc, const R7DeviceDescription &device)
{
    R7ProtMemFile file;
    file.parse(doc.bytes, device);
    return file;
}

// The golden text with its "@" lines replaced by the document renderer's own
// blocks (address, address list, sending schedule) for the named fixture
// document: those blocks belong to the renderer and are checked there.
QStringList expand(const QStringList &golden, const QVector<Document> &docs, R7KELReportParams &params)
{
    // Ordinary lines are copied as they are. An "@" line holds a block name and a document number
    // counted from 1: "@address 3" prints the address of docs[2].
    QStringList out;
    for (const QString &line : golden) {
        if (!line.startsWith(QLatin1Char('@'))) {
            out << line;
            continue;
        }
        const QStringList words = line.mid(1).split(QLatin1Char(' '));
        // value() keeps a wrong number from going out of range: a missing or unreadable one
        // becomes 0, then index -1, and yields an empty document, so the test fails on a text
        // difference and does not crash.
        const R7ProtMemFile doc = parsed(docs.value(words.value(1).toInt() - 1), params.deviceDescription);
        R7StringFormatter block;
        // Has to equal the register's line width, 50 characters, or the inserted blocks would be
        // wrapped and padded differently from the lines around them.
        block.setWidth(50);
        if (words.value(0) == QLatin1String("address-list")) {
            // headerFields() gives a list of which the first entry is skipped and the next six are
            // passed on. The list is a local because the renderer takes its address.
            const QStringList fields = r7configreports::headerFields(doc).mid(1, 6);
            R7KELDocumentRenderer::printAddressList(&block, &fields);
        } else if (words.value(0) == QLatin1String("address")) {
            R7KELDocumentRenderer::printAddress(&block, &doc);
        } else {
            // Whatever word is neither "address-list" nor "address" lands here, so a misspelt
            // block name in a golden file prints the sending schedule.
            R7KELDocumentRenderer::printSendSettings(&block, &doc, &params);
        }
        out << block.lines();
    }
    return out;
}

using salefix::firstDifference;

// Runs a report without the worker and returns its lines. A result code other than the expected
// one gives a single line with the code and the error text, which then fails the caller's
// comparison and explains itself. Report needs a default constructor, generate() and errorText().
template <typename Report>
QStringList generated(R7KELReportParams &params, int expectedCode = 0, QString *error = nullptr)
{
    Report report;
    R7StringFormatter formatter;
    const int code = report.generate(&params, &formatter);
    // Copied before the code is judged, so the caller has the text for an expected failure as well
    // as for an unexpected one.
    if (error)
        *error = report.errorText();
    if (code != expectedCode)
        return {QStringLiteral("<result %1: %2>").arg(code).arg(report.errorText())};
    return formatter.lines();
}

const std::array<quint16, 7> kRates{{0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF}};
// Differs from kRates in the sixth entry alone, 0xFFFF becoming 0x2150, so a report that picks the
// wrong set of rates differs in that one rate.
const std::array<quint16, 7> kNewRates{{0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0x2150, 0xFFFF}};

// Gives the documents one common date and entry names counted from 1 in list order: size() is read
// before the append, so the first document gets entryName(1).
QVector<Document> numbered(const QVector<QByteArray> &documents)
{
    QVector<Document> docs;
    for (const QByteArray &bytes : documents)
        docs.append({QStringLiteral("2024-02-10 12:00:00"), entryName(docs.size() + 1), bytes});
    return docs;
}

QByteArray addressChange(quint16 counter)
{
    return change(7, feb(2, 11), counter,
                  {{0x8B, testkit::config::address({QStringLiteral("31-000"), QStringLiteral("Kraków"),
                                                    QStringLiteral("Kraków"), QStringLiteral("Floriańska"),
                                                    QStringLiteral("3"), QStringLiteral("4")})}});
}

// One document of many sorts, in an order that matters. The address change stands before the
// header that also carries an address, two rate changes follow each other, the later one with
// kNewRates, and the daily report after them holds kRates again. The last document is empty, so
// the report also has to get past one without records. The expected outcome is in
// configuration-full.txt, for the direct run and for the worker's.
QVector<Document> fullConfiguration()
{
    QVector<Document> docs = numbered(
        {addressChange(1),
         header(QStringLiteral("&1Firma Alfa Sp. z o.o.&1&2 00-950&2&3Warszawa&3&4Warszawa&4&5Długa&5&6 7&6&7 12&7")),
         fiscalization(Fiscal{true, true, true, QStringLiteral("0123456789ABCDEF"), kRates}),
         change(3, feb(2, 10), 1, {{0x81, testkit::config::vatRates(kRates)}}),
         change(3, feb(2, 12), 1, {{0x81, testkit::config::vatRates(kNewRates)}}),
         change(5, feb(3, 9), 2, {{0x83, testkit::config::currency(QStringLiteral("EUR"))}}),
         change(8, feb(3, 10, 30), 2, {{0x85, testkit::config::programUpdate(QStringLiteral("PROGRAM KASY 2.0.1"), digest())}}),
         daily(2, feb(3, 20), 2, false, kRates, QStringLiteral("PLN")), QByteArray()});
    return docs;
}

} // namespace

// The reports are first run directly through generated(), where a difference can be traced to the
// report itself, and then through the worker, which adds the output files, the messages of ready()
// and the clean-up after a failure.
class ConfigReportsTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    void changeRegister_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<QString>("golden");
        QTest::newRow("layout 1, no program bits") << 1 << qulonglong(0) << QStringLiteral("register-layout1.txt");
        // 0x3000000 is 0x1000000 and 0x2000000 together. changeRegister() also tests the first of
        // them to choose the documents, so the flags column steers both the input and the device.
        QTest::newRow("virtual layout 2, both program bits")
            << 2 << qulonglong(0x3000000) << QStringLiteral("register-layout2-program.txt");
    }

    void changeRegister()
    {
        QFETCH(int, layout);
        QFETCH(qulonglong, flags);
        QFETCH(QString, golden);
        QTemporaryDir root;
        const QVector<Document> docs = registerDocuments(layout, flags & 0x1000000);
        Device device = writeDevice(root.path(), docs, description(quint32(layout), flags, layout == 2));
        // expand() comes after writeDevice() because it needs the finished device.params, both to
        // parse the documents and to print the sending schedule.
        const QStringList expected = expand(goldenLines(golden), docs, device.params);
        const QStringList actual = generated<ConfigChangeReport>(device.params);
        QVERIFY2(actual == expected, qPrintable(firstDifference(actual, expected)));

        // A fresh report, since generated() keeps its own to itself. The title is compared before
        // generate() and the subtitle after it, because the unique number in the subtitle is data
        // of the device and not a fixed text.
        ConfigChangeReport report;
        QCOMPARE(report.title(), QStringLiteral("RAPORT ZMIAN W KONFIGURACJI"));
        R7StringFormatter out;
        report.generate(&device.params, &out);
        QCOMPARE(report.subtitle(), QStringLiteral("Numer unikatowy: ABC12345678901"));
    }

    void currentConfiguration_data()
    {
        QTest::addColumn<int>("fixture");
        QTest::addColumn<QString>("golden");
        QTest::newRow("every sort, address change before the header") << 0 << QStringLiteral("configuration-full.txt");
        QTest::newRow("daily report only") << 1 << QStringLiteral("configuration-daily-only.txt");
        QTest::newRow("fiscalisation without D") << 2 << QStringLiteral("configuration-fiscal-without-d.txt");
    }

    void currentConfiguration()
    {
        QFETCH(int, fixture);
        QFETCH(QString, golden);
        QVector<Document> docs;
        R7DeviceDescription device;
        switch (fixture) {
        case 0:
            docs = fullConfiguration();
            device = description(2, 0, true);
            break;
        case 1:
            docs = numbered({daily(5, feb(5, 20), 1, false, kNewRates, QStringLiteral("CZK"), QStringLiteral("9876543210"))});
            device = description(1, 0, false);
            break;
        // Takes fixture 2, the fiscalisation record whose three switches are off and whose
        // identifier is empty. A further data row needs its own case, or it would silently run
        // with this input.
        default:
            docs = numbered({fiscalization(Fiscal{false, false, false, QString(), kRates})});
            device = description(1, 0, false);
            break;
        }
        QTemporaryDir root;
        Device d = writeDevice(root.path(), docs, device);
        // Read without expand(): the configuration texts are written out in full and a line
        // starting with "@" would be compared literally.
        const QStringList expected = goldenLines(golden);
        const QStringList actual = generated<CurrentConfigReport>(d.params);
        QVERIFY2(actual == expected, qPrintable(firstDifference(actual, expected)));
    }

    void truncatedRecordsGiveEmptyValues()
    {
        // A 0x85 holding only part of its name and a 0x8B holding two fields.
        const QVector<Document> docs = numbered(
            {change(8, feb(3, 10), 2, {{0x85, testkit::config::programUpdate(QStringLiteral("P"), digest()).left(10)}}),
             change(7, feb(3, 11), 2, {{0x8B, testkit::config::address({QStringLiteral("31-000"), QStringLiteral("Kraków")}).left(76)}})});
        QTemporaryDir root;
        Device d = writeDevice(root.path(), docs, description(1, 0, false));
        const QStringList current = generated<CurrentConfigReport>(d.params);
        // The label is padded so that the line comes to 50 characters: 44 plus the six of
        // "31-000", or 49 plus a single P further down. A field lost to the cut leaves the label
        // followed by blanks up to 50.
        QVERIFY(current.contains(QStringLiteral("Kod pocztowy:").leftJustified(44) + QStringLiteral("31-000")));
        QVERIFY(current.contains(QStringLiteral("Miejscowość:").leftJustified(44) + QStringLiteral("Kraków")));
        QVERIFY(current.contains(QStringLiteral("Ulica:").leftJustified(50)));
        QVERIFY(current.contains(QStringLiteral("Wersja programu:").leftJustified(49) + QLatin1Char('P')));
        const QStringList changes = generated<ConfigChangeReport>(d.params);
        // The shortened records must still be listed in the register, once each: damage to a value
        // may not drop the change itself or print it twice.
        QCOMPARE(changes.filter(QStringLiteral("AKTUALIZACJA PROGRAMU PRACY")).size(), 1);
        QCOMPARE(changes.filter(QStringLiteral("ZMIANA ADRESU PUNKTU")).size(), 1);
        QVERIFY(changes.contains(QStringLiteral("  WERSJA").leftJustified(49) + QLatin1Char('P')));
    }

    void archiveFailures_data()
    {
        QTest::addColumn<QByteArray>("cache");
        QTest::newRow("missing") << QByteArray();
        // The length is given by hand and counts bytes, not letters: five up to and including the
        // space, then eight for the word, whose "ę" takes two in UTF-8. Editing the text means
        // counting again.
        QTest::newRow("not a zip") << QByteArray("PK\x03\x04 obcięte", 13);
    }

    void archiveFailures()
    {
        QFETCH(QByteArray, cache);
        QTemporaryDir root;
        // A null array marks the row in which no cache file is created; an empty but non-null one
        // would create an empty file.
        if (!cache.isNull())
            QVERIFY(workerrig::writeFile(root.filePath(QStringLiteral("cache")), cache));
        R7KELReportParams params;
        params.deviceFolder = root.path();
        params.documents = {{QString(), entryName(1)}};
        const QString text = QStringLiteral("Nie można otworzyć pliku archiwum danych: %1").arg(root.filePath(QStringLiteral("cache")));
        QString error;
        // Result code 1 is expected here, so generated() returns the formatter's lines, and these
        // must be empty: nothing may be printed before the archive has been opened.
        QCOMPARE(generated<ConfigChangeReport>(params, 1, &error), QStringList());
        QCOMPARE(error, text);
        QCOMPARE(generated<CurrentConfigReport>(params, 1, &error), QStringList());
        QCOMPARE(error, text);
        QTemporaryDir out;
        // 8 is the current configuration and 9 the register of changes. The worker puts its own
        // sentence in front of the report's error text, and the output folder must stay empty,
        // since strayFiles() is given no permitted names.
        for (int kind : {8, 9}) {
            params.reportType = kind;
            params.outputMode = 2;
            params.outputPath = out.filePath(QStringLiteral("k.txt"));
            const workerrig::Outcome outcome = workerrig::run(params);
            QCOMPARE(outcome.ready, QStringList{QStringLiteral("Wykonanie raportu nie powiodło się: %1").arg(text)});
            QCOMPARE(workerrig::strayFiles(out.path(), {}), QStringList());
        }
    }

    void emptyListGivesTheFrame()
    {
        QTemporaryDir root;
        Device d = writeDevice(root.path(), {}, description(1, 0, false));
        const QStringList lines = generated<ConfigChangeReport>(d.params);
        // Twenty-five pairs of dash and space make the full width of 50, trailing space included.
        const QString sep = QStringLiteral("- ").repeated(25);
        QCOMPARE(lines, (QStringList{sep, R7StringFormatter::FormatC(QStringLiteral("REJESTR ZMIAN W KONFIGURACJI"), 50), sep,
                                     R7StringFormatter::FormatC(QStringLiteral("KONIEC WYDRUKU Z BAZY DANYCH"), 50), sep,
                                     QStringLiteral(" "), sep, R7StringFormatter::FormatC(QStringLiteral("KONIEC RAPORTU"), 50), sep}));
    }

    void longRegisterIsStreamed_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("sizeLimit");
        QTest::newRow("text") << 2 << false;
        QTest::newRow("csv") << 4 << false;
        QTest::newRow("write fails after the first hand-over") << 2 << true;
    }

    // A register longer than a few hand-overs written as text is the register
    // held whole, seams included; a write failing in the middle leaves no file.
    void longRegisterIsStreamed()
    {
        QFETCH(int, mode);
        QFETCH(bool, sizeLimit);
        QTemporaryDir root;
        Device d = writeDevice(root.path(), registerDocuments(2, true), description(2, 0x3000000, true));
        // The list is copied first and then appended 39 times, which gives 40 rounds over the same
        // archive entries. The register grows long while the archive on disk stays small.
        const auto once = d.params.documents;
        for (int i = 0; i < 39; ++i)
            d.params.documents += once;
        QStringList whole = generated<ConfigChangeReport>(d.params);
        // Guards the test's own premise: a register of fewer lines would not reach the second
        // hand-over that is demanded below.
        QVERIFY(whole.size() > 2 * ConfigChangeReport::kSinkLines);
        // The written file carries no trailing blank lines, so they are cut from both lists before
        // either is compared.
        while (!whole.isEmpty() && whole.constLast().trimmed().isEmpty())
            whole.removeLast();

        ConfigChangeReport report;
        R7StringFormatter rest;
        QStringList handed;
        int handOvers = 0;
        // Collects the batches in order. The lambda refers to the locals above, so these have to
        // outlive the generate() call.
        report.setSink([&](const QStringList &lines) {
            handed << lines;
            ++handOvers;
            return true;
        });
        QCOMPARE(report.generate(&d.params, &rest), 0);
        QVERIFY(handOvers >= 2);
        // What remains in the formatter after the last hand-over is less than a full batch. It
        // belongs to the register's end and is appended before comparing, so a line lost or
        // doubled at a seam shows as a difference.
        QVERIFY(rest.lines().size() < ConfigChangeReport::kSinkLines);
        handed << rest.lines();
        while (!handed.isEmpty() && handed.constLast().trimmed().isEmpty())
            handed.removeLast();
        QVERIFY2(handed == whole, qPrintable(firstDifference(handed, whole)));

        QTemporaryDir out;
        d.params.reportType = 9;
        d.params.outputMode = mode;
        d.params.outputPath = out.filePath(QStringLiteral("rejestr.txt"));
        if (!sizeLimit) {
            QCOMPARE(workerrig::run(d.params).ready, QStringList{QString()});
            const QStringList text = workerrig::textLines(workerrig::readAll(d.params.outputPath));
            QVERIFY2(text == whole, qPrintable(firstDifference(text, whole)));
            return;
        }
        // The job is only the worker's run. The limit applies to the whole process, so the checks
        // come after it has been lifted again, where they can write and read files normally.
        const workerrig::Outcome outcome =
            workerrig::runWithFileSizeLimit(20000, [&d] { return workerrig::run(d.params); });
        QCOMPARE(outcome.ready, QStringList{QStringLiteral("Nie można zapisać do pliku: %1").arg(d.params.outputPath)});
        // No name is permitted, so neither the target file nor a partly written one under another
        // name may be left.
        QCOMPARE(workerrig::strayFiles(out.path(), {}), QStringList());
    }

    void throughTheWorker()
    {
        QTemporaryDir root;
        const QVector<Document> docs = fullConfiguration();
        Device d = writeDevice(root.path(), docs, description(2, 0, true));
        QTemporaryDir out;
        d.params.reportType = 8;
        d.params.outputMode = 2;
        d.params.outputPath = out.filePath(QStringLiteral("konfiguracja.txt"));
        d.params.placeName = QStringLiteral("Łódź");
        d.params.setFontName(QStringLiteral("Liberation Mono"));
        workerrig::Outcome outcome = workerrig::run(d.params);
        // One empty text means success. Comparing the whole list also catches a second ready(),
        // which the rig waits for before it returns.
        QCOMPARE(outcome.ready, QStringList{QString()});
        QStringList golden = goldenLines(QStringLiteral("configuration-full.txt"));
        // The file holds no trailing blank lines.
        QStringList text = workerrig::textLines(workerrig::readAll(d.params.outputPath));
        QVERIFY2(text == golden, qPrintable(firstDifference(text, golden)));
        // The same run as CSV, and both files read back by python.
        const QString textFile = d.params.outputPath;
        d.params.outputMode = 4;
        d.params.outputPath = out.filePath(QStringLiteral("konfiguracja.csv"));
        QCOMPARE(workerrig::run(d.params).ready, QStringList{QString()});
        // An independent reader compares both files with the golden text. Exit code 0 is
        // agreement; otherwise its output becomes the failure message.
        const testkit::ProcessResult python = testkit::runProcess(
            QStringLiteral("python3"), {sourceDir() + QStringLiteral("/check_report_text.py"),
                                        sourceDir() + QStringLiteral("/data/configuration-full.txt"), textFile,
                                        d.params.outputPath});
        QVERIFY2(python.exitCode == 0, python.out.constData());

        // As a PDF: every line in order, title and subtitle in the header.
        d.params.outputMode = 0;
        d.params.outputPath = out.filePath(QStringLiteral("konfiguracja.pdf"));
        outcome = workerrig::run(d.params);
        QCOMPARE(outcome.ready, QStringList{QString()});
        testkit::PdfTools tools;
        QCOMPARE(tools.pdfInfo(d.params.outputPath).value(QStringLiteral("Title")), QStringLiteral("RAPORT KONFIGURACJI"));
        QStringList pdfLines;
        // Pages count from 1 and the last is included. The texts are joined in page order, so that
        // the search below can run forwards through the whole document.
        for (int page = 1; page <= tools.pdfInfo(d.params.outputPath).value(QStringLiteral("Pages")).toInt(); ++page)
            pdfLines << tools.pdfText(d.params.outputPath, page);
        const QString pdf = pdfLines.join(QLatin1Char('\n'));
        QVERIFY(pdf.contains(QStringLiteral("Numer unikatowy: ABC12345678901")));
        // Each golden line is looked up by its first word, starting at the place where the
        // previous one was found. indexOf() gives -1 for a missing word, which is below at and
        // fails the check, as does a word that occurs only earlier.
        int at = 0;
        for (const QString &line : qAsConst(golden)) {
            const QString wanted = line.simplified();
            // Blank lines have no word to look for, and the dashed rules would match one another
            // anywhere.
            if (wanted.isEmpty() || wanted.startsWith(QLatin1String("- -")))
                continue;
            // pdftotext -layout may widen the gap between label and value.
            const QStringList words = wanted.split(QLatin1Char(' '));
            const int found = pdf.indexOf(words.first(), at);
            QVERIFY2(found >= at, qPrintable(wanted));
            at = found;
        }

        // The register in two wide columns.
        const QVector<Document> registerDocs = registerDocuments(1, false);
        QTemporaryDir root2;
        Device r = writeDevice(root2.path(), registerDocs, description(1, 0, false));
        // Listed six times over: more than a column.
        const auto once = r.params.documents;
        for (int i = 0; i < 5; ++i)
            r.params.documents += once;
        r.params.reportType = 9;
        r.params.outputMode = 0;
        r.params.outputPath = out.filePath(QStringLiteral("rejestr.pdf"));
        r.params.setFontName(QStringLiteral("Liberation Mono"));
        outcome = workerrig::run(r.params);
        QCOMPARE(outcome.ready, QStringList{QString()});
        QCOMPARE(tools.pdfInfo(r.params.outputPath).value(QStringLiteral("Title")),
                 QStringLiteral("RAPORT ZMIAN W KONFIGURACJI"));
        const QStringList page = tools.pdfText(r.params.outputPath, 1);
        int twoColumns = 0;
        // Adds 1 for a text line that holds the phrase exactly twice. That happens when entries of
        // two columns stand side by side, so a single such line proves the layout.
        for (const QString &line : page)
            twoColumns += line.count(QStringLiteral("do RFD nr")) == 2;
        QVERIFY2(twoColumns > 0, qPrintable(page.join(QLatin1Char('\n'))));
        QCOMPARE(tools.error(), QString());
    }
};

R7_KELAPP_TEST_MAIN(ConfigReportsTest)
#include "tst_configreports.moc"
