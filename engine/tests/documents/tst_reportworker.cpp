// The report worker: every kind on a thread of its own ends with exactly one
// ready(); text and CSV files (byte-order mark, LF, header lines, no trailing
// blank lines), PDFs read back with poppler, document printing in steps, and
// output written under a temporary name so that failures and aborts leave the
// user's file as it was.
#include "ReportWorkerRig.h"

#include "R7ReportOutput.h"
#include "R7StringFormatter.h"

#include "R7DeviceDescriptionCatalog.h"
#include "R7OnlineCertificatesReportFM.h"
#include "R7OnlineEventReportFM.h"
#include "R7OnlinePeriodReportFM.h"
#include "R7OnlineReducedTicketsReportFM.h"
#include "R7OnlineSaleReportFM.h"
#include "ReportMemories.h"
#include "datePresented.h"

#include "JournalReferenceRecords.h"
#include "PdfTools.h"
#include "ZXingDecode.h"
#include "R7GuiTest.h"
#include "R7KelAppTestMain.h"

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace workerrig;

namespace {

// Text of the single ready() that a run stopped through abortReport() must end with. The abort
// tests compare it as the whole list, so a second message would fail them as well.
const QString kAborted = QStringLiteral("Generowanie dokumentu przerwane przez użytkownika.");

// umask() can't read the mask without setting it, so it is set to 0 and put straight back. The
// mask belongs to the whole process: a file created by another thread between the two calls would
// get its permissions unmasked, so call this while no worker is running.
mode_t processUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Puts the three-byte UTF-8 mark in front of the expected text, so that tests can compare whole
// files byte for byte.
QByteArray bom(const QByteArray &text)
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + text;
}

// The generator's own lines without the trailing blank ones: what a text
// report must hold after its header lines.
template <typename Report>
QStringList generatorLines(int (Report::*generate)(R7KELReportParams *, R7fm *, R7StringFormatter *),
                           R7KELReportParams params, R7fm *fm)
{
    // A new report and formatter for every call, so no lines carry over from an earlier one. The
    // parameters come in by value, which lets the generator have a pointer to them without
    // touching the caller's copy.
    Report report;
    R7StringFormatter formatter;
    // A generator reports failure by a non-zero return. The error text becomes the only line, so
    // the comparison that follows fails and shows the reason.
    if ((report.*generate)(&params, fm, &formatter) != 0)
        return {QStringLiteral("<failed: %1>").arg(report.errorText())};
    QStringList lines = formatter.lines();
    // Lines holding nothing but spaces count as blank here. Cutting stops at the first line with
    // text, counted from the end, so blank lines inside the report stay.
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

// The fiscal-memory reports print the minute they were made in. Texts made
// by separate runs match only when every run fell into the same minute, which
// a slow or busy machine does not promise: `runs` is repeated (at most three
// times) until the clock's minute is the same after it as before.
template <typename Runs>
void inOneMinute(Runs runs)
{
    // `runs` has to overwrite all its results, because the last attempt is the one that gets
    // compared. Started at 10:15 and finished at 10:16, it is run again; finished still at 10:15,
    // it returns. After a third change of minute the loop simply ends and the caller compares what
    // it has.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString before = datePresented::NowUTC().FormatISOLocalDateTimeNoSec();
        runs();
        if (datePresented::NowUTC().FormatISOLocalDateTimeNoSec() == before)
            return;
    }
}

// Picks the generator that should match a report kind, so that the worker's file can be checked
// against the generator called directly. A kind outside the list gives an empty list, which
// fmReportsAsText() rejects before comparing.
QStringList expectedFmLines(int kind, const R7KELReportParams &params, R7fm *fm)
{
    switch (kind) {
    case 0:
        return generatorLines(&R7OnlinePeriodReportFM::generatePeriodReport, params, fm);
    case 1:
        return generatorLines(&R7OnlineEventReportFM::generateEventReport, params, fm);
    case 3:
        return generatorLines(&R7OnlineCertificatesReportFM::generateCertificatesReport, params, fm);
    case 4:
        return generatorLines(&R7OnlineSaleReportFM::generateSaleReport, params, fm);
    case 10:
        return generatorLines(&R7OnlineReducedTicketsReportFM::generateReport, params, fm);
    }
    return {};
}

// A device folder whose cache holds `count` fixture documents (12 lines each)
// as extra entries; the parameters list them plus the `missing` entries.
struct PrintFixture
{
    // Removes the device folder when the fixture is destroyed, so the fixture has to outlive each
    // run that reads from `folder`.
    QTemporaryDir root;
    QString folder;
    R7KELReportParams params;
    // Names of the documents really stored in the cache. The missing ones go into
    // `params.documents` alone.
    QStringList entries;
};

// Fills a fixture owned by the caller, since a QTemporaryDir can't be copied. Documents are
// numbered from 1 and their number shows up in their text, so a test can tell from a printed line
// such as D3L07 which document it came from.
void makePrintFixture(PrintFixture &f, int count, const QStringList &missing = {}, int linesPerDocument = 12)
{
    testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
    testkit::ZipOptions options;
    for (int n = 1; n <= count; ++n) {
        options.extraEntries.append({documentEntry(n), lineDocument(n, linesPerDocument)});
        f.entries << documentEntry(n);
    }
    // The extra entries must be complete by now: the folder is written from `options` here, and
    // later additions would not reach the cache.
    f.folder = device.writeDeviceFolder(f.root.path(), options);
    // The kind that prints documents, used by the documentPrint tests.
    f.params.reportType = 2;
    f.params.deviceFolder = f.folder;
    f.params.uniqueNumber = device.uniq();
    f.params.placeName = QStringLiteral("Gdańsk");
    f.params.setFontName(QStringLiteral("Monoid"));
    f.params.deviceDescription = R7DeviceDescriptionCatalog().value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE
                                                                    + quint64(device.deviceType()));
    for (const QString &entry : qAsConst(f.entries))
        f.params.documents.append({QStringLiteral("2024-03-04 10:00"), entry});
    // Missing entries follow the existing ones in the list. With 200 documents, indexes 0 to 199
    // exist and index 200 is the first missing one.
    for (const QString &entry : missing)
        f.params.documents.append({QStringLiteral("2024-03-04 10:00"), entry});
}

// Stands in for today's date in the worker, so that the heading of a document print is the same on
// any day; documentPrintText() expects it as "5 marca 2024 r.".
QDate fixedToday()
{
    return QDate(2024, 3, 5);
}

} // namespace

// Most tests build parameters, pass them to run() and check the returned Outcome together with the
// files left in a temporary folder. `ready` is compared with a one-element list, which checks the
// text and the count at once: one empty string is a success, one message is a failure. Reports on
// fiscal memory take a model; document prints and signature listings read the device folder
// instead.
class ReportWorkerTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Every memory made by memory() is loaded with a pointer to this catalog, so it has to live as
    // long as the test object.
    R7DeviceDescriptionCatalog m_catalog;
    QTemporaryDir m_dir;

    // Loads a new memory on each call. Tests that start a run release() it, giving up ownership,
    // so a memory passed to run() must not be used again for the expected lines.
    std::unique_ptr<R7fm> memory() { return reportrig::load(reportrig::oneCurrency(), &m_catalog); }

    // Parameters for a report over numbers 1 to 3, for daily reports and events alike. The memory
    // loaded here serves to work out the range and is gone on return; the run needs one of its
    // own.
    R7KELReportParams fmParams(int kind, int mode, const QString &file)
    {
        const auto fm = memory();
        R7KELReportParams p = reportrig::byNumbers(*fm, 1, 3);
        p.eventsNumberFrom = 1;
        p.eventsNumberTo = 3;
        p.reportType = kind;
        // Modes used in these tests: 0 is PDF, 1 spreadsheet, 2 text, 3 preview and 4 CSV.
        p.outputMode = mode;
        p.outputPath = file;
        p.placeName = QStringLiteral("Kraków");
        p.setFontName(QStringLiteral("Liberation Mono"));
        return p;
    }

    // The date source is static and would outlast a test, so it is set before each one and cleared
    // after it.
    void initEach() override { R7KELAsyncReports::setDateSource(&fixedToday); }
    void cleanupEach() override { R7KELAsyncReports::setDateSource(nullptr); }

private slots:
    void outputReplacesTargetAtOnce()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("raport.txt"));
        QVERIFY(writeFile(target, "stary raport"));
        // 0640 is neither the private 0600 of a temporary file nor the common 0644, so finding it
        // again later shows that the mode was taken over from the old target.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);

        {
            // First pass: the output goes out of scope without a commit, and the old file must
            // come through unchanged.
            R7ReportOutput output(target);
            QVERIFY(output.reserve());
            const QFileInfo part(output.partPath());
            // The part file has to be in the target's own folder: a rename replaces a file in one
            // step only within one file system.
            QCOMPARE(part.absolutePath(), QFileInfo(target).absolutePath());
            // A leading dot, the full target name, six varying characters and an ending, for
            // example ".raport.txt.a1B2c3.part".
            QVERIFY2(QRegularExpression(QStringLiteral("^\\.raport\\.txt\\.\\w{6}\\.part$")).match(part.fileName()).hasMatch(),
                     qPrintable(part.fileName()));
            struct stat st;
            QCOMPARE(::stat(QFile::encodeName(output.partPath()).constData(), &st), 0);
            // The old file's permissions are already on the part file before anything is written
            // to it. The mask 07777 removes the file type bits that stat() returns in the same
            // field.
            QCOMPARE(int(st.st_mode & 07777), 0640);
            QFile partFile(output.partPath());
            QVERIFY(partFile.open(QIODevice::WriteOnly));
            partFile.write("nowy");
            partFile.close();
            // New content is already on disk next to the target, yet a reader of the target still
            // gets the old report.
            QCOMPARE(readAll(target), QByteArray("stary raport"));
            // Not committed: the destructor drops the part file.
        }
        QCOMPARE(readAll(target), QByteArray("stary raport"));
        QCOMPARE(strayFiles(dir.path(), {QStringLiteral("raport.txt")}), QStringList());

        // Second pass, this time with a commit: content changes, permissions stay, and no part
        // file is left.
        R7ReportOutput output(target);
        QVERIFY(output.reserve());
        QFile partFile(output.partPath());
        QVERIFY(partFile.open(QIODevice::WriteOnly));
        partFile.write("nowy");
        // Closing flushes the buffered bytes; without it commit() could move a file into place
        // that is still empty.
        partFile.close();
        QVERIFY(output.commit());
        QCOMPARE(readAll(target), QByteArray("nowy"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(strayFiles(dir.path(), {QStringLiteral("raport.txt")}), QStringList());

        // A new target gets what an ordinary file would get, not 0600.
        const QString fresh = dir.filePath(QStringLiteral("nowy.pdf"));
        R7ReportOutput second(fresh);
        QVERIFY(second.reserve());
        QVERIFY(second.commit());
        QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &st), 0);
        // With a umask of 022 this is 0644. Nothing was written between reserve() and commit(), so
        // it also shows that an empty output can be committed.
        QCOMPARE(int(st.st_mode & 07777), int(0666 & ~processUmask()));
    }

    void textWriterLayout()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("t.txt"));
        R7ReportTextWriter writer;
        // Header lines are written as given, trailing blank ones included, unlike the report's own
        // lines below.
        QVERIFY(writer.open(target, {QStringLiteral("Nagłówek"), QString(), QStringLiteral("  ")}));
        QVERIFY(writer.write({QStringLiteral("a"), QString(), QStringLiteral("   ")}));
        // Blank lines between two writes survive when text follows.
        QVERIFY(writer.write({QStringLiteral("ż"), QString(), QStringLiteral(" ")}));
        // The writer holds blank lines back until text follows. The two after "a" are written once
        // "ż" arrives; the two after "ż" are still held at this point and are dropped.
        QVERIFY(writer.commit());
        // The three header lines come first, then "a", its two blank lines with their spaces kept,
        // and "ż" with a closing line end.
        QCOMPARE(readAll(target), bom("Nagłówek\n\n  \na\n\n   \nż\n"));
        QCOMPARE(strayFiles(dir.path(), {QStringLiteral("t.txt")}), QStringList());

        // cancel() leaves an existing target alone.
        R7ReportTextWriter second;
        QVERIFY(second.open(target, {}));
        QVERIFY(second.write({QStringLiteral("inny")}));
        second.cancel();
        QCOMPARE(readAll(target), bom("Nagłówek\n\n  \na\n\n   \nż\n"));
        QCOMPARE(strayFiles(dir.path(), {QStringLiteral("t.txt")}), QStringList());
    }

    void fmReportsAsText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("periodic") << 0;
        QTest::newRow("events") << 1;
        QTest::newRow("certificates") << 3;
        QTest::newRow("sale data") << 4;
        QTest::newRow("reduced tickets") << 10;
    }

    void fmReportsAsText()
    {
        QFETCH(int, kind);
        QTemporaryDir dir;
        const QString text = dir.filePath(QStringLiteral("raport.txt"));
        const QString csv = dir.filePath(QStringLiteral("raport.csv"));
        QStringList expected;
        Outcome outcome;
        QByteArray bytes;
        Outcome csvOutcome;
        QByteArray csvBytes;
        // Expected lines, text file and CSV file are all made inside one attempt, because each of
        // the three prints the minute. Each gets a newly loaded memory of equal content.
        inOneMinute([&] {
            const auto expectedModel = memory();
            expected = expectedFmLines(kind, fmParams(kind, 2, text), expectedModel.get());
            outcome = run(fmParams(kind, 2, text), memory().release());
            bytes = readAll(text);
            csvOutcome = run(fmParams(kind, 4, csv), memory().release());
            csvBytes = readAll(csv);
        });
        // Guards the comparison below: an unknown kind gives no expected lines, and an empty file
        // would then match them.
        QVERIFY(!expected.isEmpty());
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.ready, QStringList{QString()});
        // Runs to text or CSV don't touch the abort button; a PDF run switches it on once, as
        // pdfReadBack() checks.
        QCOMPARE(outcome.enableAbort, QList<bool>());
        QVERIFY(!bytes.contains('\r'));
        QCOMPARE(textLines(bytes), expected);

        // A CSV run writes exactly the bytes of a text run.
        QCOMPARE(csvOutcome.ready, QStringList{QString()});
        QCOMPARE(csvBytes, bytes);
        QCOMPARE(strayFiles(dir.path(), {QStringLiteral("raport.txt"), QStringLiteral("raport.csv")}), QStringList());
    }

    void failuresEndOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("withModel");
        QTest::addColumn<QString>("message");
        const QString noModel = QStringLiteral("Wykonanie raportu nie powiodło się: Brak danych pamięci fiskalnej.");
        // One row for each kind that needs a fiscal memory, all expecting the same message.
        for (int kind : {0, 1, 3, 4, 10})
            QTest::addRow("kind %d without a model", kind) << kind << 2 << false << noModel;
        // Unknown kinds from above and below the known numbers, one in PDF mode and one in text
        // mode. A model is supplied, so the kind alone is the reason for the failure.
        QTest::newRow("kind 11") << 11 << 0 << true << QStringLiteral("Nieznany typ raportu (Błąd wewnętrzny).");
        QTest::newRow("kind -1") << -1 << 2 << true << QStringLiteral("Nieznany typ raportu (Błąd wewnętrzny).");
        // The spreadsheet mode ends with an empty message, as a success does, and the test body
        // checks that it leaves no file.
        QTest::newRow("spreadsheet mode") << 0 << 1 << true << QString();
    }

    void failuresEndOnce()
    {
        QFETCH(int, kind);
        QFETCH(int, mode);
        QFETCH(bool, withModel);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("r.pdf"));
        const Outcome outcome = run(fmParams(kind, mode, file), withModel ? memory().release() : nullptr);
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.ready, QStringList{message});
        // With no permitted names in the list, neither the report nor a part file may be in the
        // folder.
        QCOMPARE(strayFiles(dir.path(), {}), QStringList());
    }

    void eventsOutsideRange()
    {
        QTemporaryDir dir;
        R7KELReportParams p = fmParams(1, 0, dir.filePath(QStringLiteral("z.pdf")));
        // The number range from fmParams() does contain events; it is the filter that leaves none
        // of them.
        p.eventFilter = 25; // no event of that kind in the memory
        const Outcome outcome = run(p, memory().release());
        QCOMPARE(outcome.ready, QStringList{QStringLiteral("Brak zdarzeń w podanym zakresie.")});
        // An empty selection is found out in time for the target to stay uncreated.
        QCOMPARE(strayFiles(dir.path(), {}), QStringList());
    }

    void headerLinesOfTextReports_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QStringList>("first");
        // CR and LF each end a line by themselves, so the pair encloses an empty line between "A"
        // and "B".
        QTest::newRow("CR LF gives an empty piece")
            << QStringLiteral("A\r\nB") << false << QStringList{QStringLiteral("A"), QString(), QStringLiteral("B")};
        QTest::newRow("LF and CR") << QStringLiteral("X\nY\rZ") << false
                                   << QStringList{QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")};
        QTest::newRow("no header") << QString() << false << QStringList();
    }

    void headerLinesOfTextReports()
    {
        QFETCH(QString, header);
        QFETCH(bool, empty);
        QFETCH(QStringList, first);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("h.txt"));
        // Certificates of a memory without any: an empty report.
        R7KELReportParams p = fmParams(empty ? 3 : 0, 2, file);
        p.headerText = header;
        QStringList body;
        Outcome outcome;
        QStringList lines;
        // The body comes from the generator and the file from the worker, both with the minute
        // printed in them, so they have to be made together.
        inOneMinute([&] {
            std::unique_ptr<R7fm> fm = empty ? reportrig::load(reportrig::closedMemory(), &m_catalog) : memory();
            body = empty ? QStringList() : expectedFmLines(0, p, fm.get());
            outcome = run(p, fm.release());
            lines = textLines(readAll(file));
        });
        QCOMPARE(outcome.ready, QStringList{QString()});
        // Compares as many lines as the header should have; on failure the first four lines are
        // shown, joined by bars.
        QVERIFY2(lines.mid(0, first.size()) == first, qPrintable(lines.mid(0, 4).join(QLatin1Char('|'))));
        if (empty)
            QCOMPARE(lines, first);
        else
            QCOMPARE(lines.mid(first.size()), body);
    }

    void hostileHeaderTextIsBounded()
    {
        // 100 kB of line ends, escapes and markup signs, as a damaged setting
        // could hold: laid out only as far as a header goes.
        QString header;
        // The pieces are picked by a fixed formula, so each run gets the same text: the indexes go
        // 0, 1, 2, 4, 5, 0, 2, 3, 4 and repeat. Such a round has 11 characters and three line
        // ends, which makes about 27,000 line ends in 100,000 characters.
        const QString pieces[] = {QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\033"),
                                  QStringLiteral("&"), QStringLiteral("&&"), QStringLiteral("A")};
        for (int i = 0; header.size() < 100000; ++i)
            header += pieces[(i * 7 + i / 3) % 6];
        QTemporaryDir dir;
        // In both modes the run must still end as a success: an oversized header is cut, not
        // refused.
        for (int mode : {2, 0}) {
            R7KELReportParams p = fmParams(0, mode, dir.filePath(mode == 2 ? QStringLiteral("h.txt") : QStringLiteral("h.pdf")));
            p.headerText = header;
            const Outcome outcome = run(p, memory().release());
            QCOMPARE(outcome.ready, QStringList{QString()});
        }
        const QStringList lines = textLines(readAll(dir.filePath(QStringLiteral("h.txt"))));
        const auto fm = memory();
        // Just the number of lines is used, so it doesn't matter if this is generated in a later
        // minute than the file.
        const int body = expectedFmLines(0, fmParams(0, 2, QString()), fm.get()).size();
        // At most 6000 lines may come from the header. Taking over all of its roughly 27,000 line
        // ends would break this limit.
        QVERIFY2(lines.size() - body <= 200 * 30, qPrintable(QString::number(lines.size() - body)));
    }

    void pdfReadBack()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("okresowy.pdf"));
        R7KELReportParams p = fmParams(0, 0, file);
        p.headerText = QStringLiteral("FIRMA TESTOWA\nul. Próbna 1");
        const Outcome outcome = run(p, memory().release());
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.ready, QStringList{QString()});
        // One signal, with true: aborting is made possible for a PDF, and no second signal takes
        // it back.
        QCOMPARE(outcome.enableAbort, QList<bool>{true});
        QCOMPARE(strayFiles(dir.path(), {QStringLiteral("okresowy.pdf")}), QStringList());

        testkit::PdfTools tools;
        const auto info = tools.pdfInfo(file);
        QCOMPARE(info.value(QStringLiteral("Title")), QStringLiteral("RAPORT OKRESOWY"));
        QVERIFY2(info.value(QStringLiteral("Page size")).contains(QStringLiteral("A4")),
                 qPrintable(info.value(QStringLiteral("Page size"))));
        bool mono = false;
        for (const testkit::PdfFont &font : tools.pdfFonts(file)) {
            // Every font has to be in the file itself, so that the report looks the same on a
            // machine without it. One of them must be the font asked for in fmParams().
            QVERIFY2(font.embedded, qPrintable(font.name));
            mono |= font.name.contains(QLatin1String("LiberationMono"));
        }
        QVERIFY(mono);
        // The header text heads page 1, above the report's first line.
        const QStringList page = tools.pdfText(file, 1);
        const QString text = page.join(QLatin1Char('\n'));
        const int firm = text.indexOf(QStringLiteral("FIRMA TESTOWA"));
        const int street = text.indexOf(QStringLiteral("ul. Próbna 1"));
        // The search starts at the address line, so a title printed above the header would not be
        // taken for the report's first line.
        const int body = text.indexOf(QStringLiteral("RAPORT OKRESOWY"), text.indexOf(QStringLiteral("ul. Próbna")));
        QVERIFY2(firm >= 0 && street > firm && body > street, qPrintable(text.left(800)));
        QCOMPARE(tools.error(), QString());
    }

    void emptyReportLines()
    {
        // Only the PDF pages read reportLines(): the text writer takes the
        // lines as they are, so the notice never reaches a text file.
        R7KELAsyncReports worker;
        // A worker that was given no report still has one line to lay out, so a PDF page is not
        // left blank; its header stays empty.
        QCOMPARE(worker.reportLines(), QStringList{QStringLiteral("Dokument nie ma zawartości.")});
        QCOMPARE(worker.headerLines(), QStringList());
    }

    void writeFailuresLeaveNoFile_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("message");
        // %1 is replaced by the target path in the test. The wording depends on the mode: text and
        // CSV share one message, PDF and preview the other.
        QTest::newRow("text, folder missing") << 2 << false << QStringLiteral("Nie można zapisać do pliku: %1");
        QTest::newRow("csv, folder missing") << 4 << false << QStringLiteral("Nie można zapisać do pliku: %1");
        QTest::newRow("pdf, folder missing") << 0 << false << QStringLiteral("Nie można zapisać pliku PDF: %1");
        QTest::newRow("text, read-only folder") << 2 << true << QStringLiteral("Nie można zapisać do pliku: %1");
        QTest::newRow("preview, read-only folder") << 3 << true << QStringLiteral("Nie można zapisać pliku PDF: %1");
    }

    void writeFailuresLeaveNoFile()
    {
        QFETCH(int, mode);
        QFETCH(bool, readOnly);
        QFETCH(QString, message);
        // Permission bits don't hold root back, so the write would succeed and the expected
        // message would not come.
        if (readOnly && ::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QTemporaryDir dir;
        // The folder "brak" is not created, which makes opening the output fail; "ro" exists but
        // does not accept new files.
        const QString folder = dir.filePath(readOnly ? QStringLiteral("ro") : QStringLiteral("brak"));
        if (readOnly) {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        }
        const QString file = folder + QStringLiteral("/r.txt");
        const Outcome outcome = run(fmParams(0, mode, file), memory().release());
        // Write permission is given back before the first check, because a failed check leaves the
        // test at once and the folder would stay read-only for the clean-up.
        if (readOnly)
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        QCOMPARE(outcome.ready, QStringList{message.arg(file)});
        QVERIFY(!QFileInfo::exists(file));
        if (readOnly)
            QCOMPARE(strayFiles(folder, {}), QStringList());
    }

    void fileSizeLimitIsAnError()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("duzy.txt"));
        // Here the file can be created and writing fails on the way, once the limit is reached.
        // The user gets the same message as for a file that can't be opened, and the partly
        // written one is removed.
        const Outcome outcome =
            runWithFileSizeLimit(200, [this, &file] { return run(fmParams(0, 2, file), memory().release()); });
        QCOMPARE(outcome.ready, QStringList{QStringLiteral("Nie można zapisać do pliku: %1").arg(file)});
        QCOMPARE(strayFiles(dir.path(), {}), QStringList());
    }

    void abortedTextReportKeepsOldFile()
    {
        // The signature listing of a whole device: many pages.
        testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
        QTemporaryDir root;
        R7KELReportParams p;
        p.reportType = 6;
        p.outputMode = 0;
        p.deviceFolder = device.writeDeviceFolder(root.path());
        p.uniqueNumber = device.uniq();
        p.setFontName(QStringLiteral("Liberation Mono"));
        p.deviceDescription = m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint64(device.deviceType()));
        // Lists every document of the device, which makes the listing long enough to report
        // progress before it is done.
        for (const testkit::BuiltDocument &doc : device.documents())
            p.documents.append({QString(), doc.entry});
        QTemporaryDir dir;
        p.outputPath = dir.filePath(QStringLiteral("sygnatury.pdf"));
        QVERIFY(writeFile(p.outputPath, "poprzedni raport"));
        // The callback aborts at the first progress message it receives.
        const Outcome outcome = run(p, nullptr, [](R7KELAsyncReports *worker, const QString &) { worker->abortReport(); });
        QCOMPARE(outcome.ready, QStringList{kAborted});
        // No second progress message: the abort takes effect before the next one would be due.
        QCOMPARE(outcome.progress.size(), 1);
        QCOMPARE(readAll(p.outputPath), QByteArray("poprzedni raport"));
        QCOMPARE(strayFiles(dir.path(), {QStringLiteral("sygnatury.pdf")}), QStringList());

        // The same listing to text: the documents' signatures are there.
        p.outputMode = 2;
        p.outputPath = dir.filePath(QStringLiteral("sygnatury.txt"));
        const Outcome text = run(p);
        QCOMPARE(text.ready, QStringList{QString()});
        const QStringList lines = textLines(readAll(p.outputPath));
        QVERIFY(lines.contains(QStringLiteral("RSA2048:")));
        // Needs a device with at least 26 documents, as at() does not check for a short list in a
        // release build. An entry from further down shows that the listing went past its
        // beginning.
        QVERIFY(lines.join(QLatin1Char('\n')).contains(device.documents().at(25).entry));
    }

    void documentPrintText()
    {
        PrintFixture f;
        // Five documents that exist and, last in the list, one that the cache does not have. The
        // missing one must not turn the print into a failure.
        makePrintFixture(f, 5, {documentEntry(99)});
        QTemporaryDir dir;
        f.params.outputMode = 2;
        f.params.outputPath = dir.filePath(QStringLiteral("wydruk.txt"));
        const Outcome outcome = run(f.params);
        QCOMPARE(outcome.ready, QStringList{QString()});
        QCOMPARE(outcome.enableAbort, QList<bool>());
        const QStringList lines = textLines(readAll(f.params.outputPath));
        const QString sep(50, QLatin1Char('-'));
        // The heading block.
        QCOMPARE(lines.value(0).trimmed(), QStringLiteral("WYDRUK DOKUMENTÓW"));
        QCOMPARE(lines.value(1).trimmed(), QStringLiteral("Numer unikatowy: %1").arg(f.params.uniqueNumber));
        QCOMPARE(lines.value(2).trimmed(), QStringLiteral("Gdańsk, dnia 5 marca 2024 r."));
        QCOMPARE(lines.value(3), sep);
        QCOMPARE(lines.value(4), sep);
        // Each document under its numbered heading, with its own lines.
        int at = 5;
        for (int n = 1; n <= 5; ++n) {
            // The heading fills the 50 columns exactly: 15 stars, 21 characters of text with the
            // number right-aligned in six places, and 14 stars.
            const QString heading = QString(15, QLatin1Char('*')) + QStringLiteral(" Dokument nr. %1 ").arg(n, 6)
                                    + QString(14, QLatin1Char('*'));
            // Searching from `at`, just after the previous heading, makes the order count: a
            // heading that comes too early is not found.
            const int h = lines.indexOf(heading, at);
            QVERIFY2(h >= at, qPrintable(heading));
            // A document reaches up to the next heading. The last one has none after it, so its
            // part runs to the end of the file and includes the closing block.
            const int next = n < 5 ? lines.indexOf(QRegularExpression(QStringLiteral("^\\*+ Dokument nr\\.")), h + 1)
                                   : lines.size();
            const QString body = lines.mid(h + 1, next - h - 1).join(QLatin1Char('\n'));
            for (int l = 1; l <= 12; ++l)
                QVERIFY2(body.contains(QStringLiteral("D%1L%2 pozycja").arg(n).arg(l, 2, 10, QLatin1Char('0'))),
                         qPrintable(body));
            at = h + 1;
        }
        // The skipped document, then the closing block.
        const QStringList tail = lines.mid(lines.size() - 7);
        QCOMPARE(tail.value(0).trimmed(), QStringLiteral("*** Z POWODU BRAKU PLIKÓW DANYCH ***"));
        QCOMPARE(tail.value(1), R7StringFormatter::FormatC(QStringLiteral("*** POMINIĘTO       1 DOKUMENTÓW ***"), 50));
        QCOMPARE(tail.value(2).trimmed(), documentEntry(99));
        QCOMPARE(tail.value(3), sep);
        QCOMPARE(tail.value(4), sep);
        QCOMPARE(tail.value(5).trimmed(), QStringLiteral("KONIEC RAPORTU"));
        // The spaces to the right of the centred text are kept: 14 characters of text and 36
        // spaces. Blank lines at the end of a file are dropped, but a line with text is not
        // trimmed.
        QCOMPARE(tail.value(5).size(), 50);
        QCOMPARE(tail.value(6), sep);
    }

    void documentPrintSteps()
    {
        PrintFixture f;
        makePrintFixture(f, 100, {}, 2);
        QTemporaryDir dir;
        f.params.outputMode = 2;
        // Adds the notice checked at index 5, right below the two separators of the heading.
        f.params.noGraphics = true;
        f.params.outputPath = dir.filePath(QStringLiteral("sto.txt"));
        const Outcome outcome = run(f.params);
        QCOMPARE(outcome.ready, QStringList{QString()});
        // One step per 21 documents: re-queued after 21, 42, 63 and 84.
        QCOMPARE(outcome.progress,
                 (QStringList{QStringLiteral("Przetworzono: 0.0% dokumentów"), QStringLiteral("Przetworzono: 20.9% dokumentów"),
                              QStringLiteral("Przetworzono: 41.9% dokumentów"),
                              QStringLiteral("Przetworzono: 62.9% dokumentów")}));
        const QStringList lines = textLines(readAll(f.params.outputPath));
        QCOMPARE(lines.value(4), QString(50, QLatin1Char('-')));
        QCOMPARE(lines.value(5), R7StringFormatter::FormatC(QStringLiteral("**BEZ DRUKU GRAFIK I KODÓW**"), 50));
        // Counts the headings over the whole file, so a document lost or printed twice where two
        // steps meet would show up.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^\\*+ Dokument nr\\."))).size(), 100);
    }

    void documentPrintPdfAndAbort()
    {
        PrintFixture f;
        makePrintFixture(f, 200, {documentEntry(999)});
        QTemporaryDir dir;
        f.params.outputMode = 0;
        f.params.outputPath = dir.filePath(QStringLiteral("druk.pdf"));
        QVERIFY(writeFile(f.params.outputPath, "wcześniejszy wydruk"));
        int pages = 0;
        // The abort comes at the second progress message, when part of the print has already been
        // produced, and not at the very start.
        const Outcome aborted = run(f.params, nullptr, [&pages](R7KELAsyncReports *worker, const QString &) {
            if (++pages == 2)
                worker->abortReport();
        });
        QCOMPARE(aborted.ready, QStringList{kAborted});
        QCOMPARE(aborted.enableAbort, QList<bool>{true});
        QCOMPARE(readAll(f.params.outputPath), QByteArray("wcześniejszy wydruk"));
        QCOMPARE(strayFiles(dir.path(), {QStringLiteral("druk.pdf")}), QStringList());

        // The whole print over the old file.
        f.params.documents = f.params.documents.mid(190);
        const Outcome whole = run(f.params);
        QCOMPARE(whole.ready, QStringList{QString()});
        QCOMPARE(strayFiles(dir.path(), {QStringLiteral("druk.pdf")}), QStringList());
        testkit::PdfTools tools;
        QCOMPARE(tools.pdfInfo(f.params.outputPath).value(QStringLiteral("Title")), QStringLiteral("WYDRUK DOKUMENTÓW"));
        const QString text = tools.pdfRawText(f.params.outputPath).join(QLatin1Char('\n'));
        QVERIFY(text.contains(QStringLiteral("D191L01")));
        QVERIFY(text.indexOf(QStringLiteral("D191L12")) < text.indexOf(QStringLiteral("D200L01")));
        QVERIFY(text.contains(QStringLiteral("KONIEC RAPORTU")));
        // The skipped entry is named in the PDF too, as it is in the text output.
        QVERIFY(text.contains(documentEntry(999)));
        bool monoid = false;
        for (const testkit::PdfFont &font : tools.pdfFonts(f.params.outputPath))
            monoid |= font.name.contains(QLatin1String("Monoid"));
        QVERIFY(monoid);
        QCOMPARE(tools.error(), QString());
    }

    void documentPrintBarcodeReadsBack()
    {
        PrintFixture f;
        makePrintFixture(f, 1);
        // A second cache with a receipt carrying a lottery QR code.
        testkit::JournalDocumentWriter writer;
        writer.record(0x0A, testkit::summary::line(QStringLiteral("PARAGON Z KODEM")));
        writer.record(0xC3, testkit::summary::lotteryCode(QStringLiteral("LOTERIA-2024-0042")));
        testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
        testkit::ZipOptions options;
        options.extraEntries = {{documentEntry(1), lineDocument(1, 3)}, {documentEntry(2), writer.bytes()}};
        QTemporaryDir root;
        // Only the folder is replaced; the unique number, font and device description stay as
        // makePrintFixture() set them. `root` is declared in the test itself so that the folder
        // exists until the run is over.
        f.params.deviceFolder = device.writeDeviceFolder(root.path(), options);
        f.params.documents = {{QString(), documentEntry(1)}, {QString(), documentEntry(2)}};
        QTemporaryDir dir;
        f.params.outputMode = 0;
        f.params.outputPath = dir.filePath(QStringLiteral("kody.pdf"));
        QCOMPARE(run(f.params).ready, QStringList{QString()});

        testkit::PdfTools tools;
        const QStringList pages = tools.pdfToPng(f.params.outputPath, 300, dir.filePath(QStringLiteral("strona")));
        QCOMPARE(tools.error(), QString());
        QVERIFY(!pages.isEmpty());
        // ZXingReader finds small symbols on tiles of the page, not on the whole A4.
        QStringList tiles;
        // One byte per pixel, so a scan line can be read directly as brightness values below.
        const QImage page = QImage(pages.first()).convertToFormat(QImage::Format_Grayscale8);
        // Tiles of 600 pixels start every 200 and so overlap. A symbol up to 400 pixels wide and
        // high fits whole into at least one: one spanning 350 to 750 lies within the tile from 200
        // to 800.
        for (int top = 0; top + 200 < page.height(); top += 200) {
            for (int left = 0; left + 200 < page.width(); left += 200) {
                const QImage tile = page.copy(left, top, 600, 600);
                // Looks at every third pixel of every third row, which is enough to pass over
                // empty paper. The part of a tile beyond the page edge is filled with zero, counts
                // as dark, and so such tiles are kept.
                bool ink = false;
                for (int y = 0; y < tile.height() && !ink; y += 3) {
                    const uchar *row = tile.constScanLine(y);
                    for (int x = 0; x < tile.width() && !ink; x += 3)
                        ink = row[x] < 128;
                }
                const QString file = dir.filePath(QStringLiteral("t%1-%2.png").arg(top).arg(left));
                if (ink && tile.save(file))
                    tiles << file;
            }
        }
        bool found = false;
        // The same code may be on several overlapping tiles or cut off on some; one complete
        // reading with exactly the right bytes is enough.
        for (const testkit::ZXingResult &result : testkit::zxingDecode(tiles, QStringLiteral("QRCode")))
            found |= result.found && result.bytes == "LOTERIA-2024-0042";
        QVERIFY(found);
    }

    // The main window lends the archive it holds open: the job reads that
    // handle on its own thread and never opens the device's archive again
    // (here it is gone from the folder), printing exactly what it prints
    // from the archive it opens itself.
    void documentPrintFromLentArchive()
    {
        PrintFixture f;
        makePrintFixture(f, 5, {documentEntry(99)});
        QTemporaryDir dir;
        const QString cachePath = QDir(f.folder).absoluteFilePath(QStringLiteral("cache"));
        // Both reference outputs are made first, while the archive is still in its folder and the
        // job can open it by itself.
        for (int mode : {2, 0}) {
            f.params.outputMode = mode;
            f.params.outputPath = dir.filePath(mode == 2 ? QStringLiteral("own.txt") : QStringLiteral("own.pdf"));
            QCOMPARE(run(f.params).ready, QStringList{QString()});
        }
        std::unique_ptr<R7CacheArchive> lent;
        {
            R7CacheArchive windows;
            QVERIFY(windows.open(cachePath));
            // The window's archive closes at the end of this block, so the reopened one has to
            // work without it during the run.
            lent = windows.reopen();
            QVERIFY(lent);
        }
        // Opening the cache by its path would now fail, while a handle that is already open keeps
        // reading the renamed file.
        QVERIFY(QFile::rename(cachePath, cachePath + QStringLiteral(".moved")));
        f.params.outputMode = 2;
        f.params.outputPath = dir.filePath(QStringLiteral("lent.txt"));
        QCOMPARE(run(f.params, nullptr, {}, std::move(lent)).ready, QStringList{QString()});
        // Equal to the byte, which also relies on the fixed date in the heading.
        QCOMPARE(readAll(f.params.outputPath), readAll(dir.filePath(QStringLiteral("own.txt"))));

        QVERIFY(QFile::rename(cachePath + QStringLiteral(".moved"), cachePath));
        {
            R7CacheArchive windows;
            QVERIFY(windows.open(cachePath));
            // The first run took the earlier handle with std::move, so the PDF run needs another
            // one, and for that the file has to be back at its old path.
            lent = windows.reopen();
        }
        // Goes further than the rename: the file no longer has a name, and its data lasts just as
        // long as the open handle.
        QVERIFY(QFile::remove(cachePath));
        f.params.outputMode = 0;
        f.params.outputPath = dir.filePath(QStringLiteral("lent.pdf"));
        QCOMPARE(run(f.params, nullptr, {}, std::move(lent)).ready, QStringList{QString()});
        testkit::PdfTools tools;
        const QStringList own = tools.pdfRawText(dir.filePath(QStringLiteral("own.pdf")));
        QVERIFY(own.join(QLatin1Char('\n')).contains(QStringLiteral("D5L12 pozycja")));
        // The text of the pages is compared rather than the bytes, since PDF files usually carry
        // their creation time.
        QCOMPARE(tools.pdfRawText(f.params.outputPath), own);
        QCOMPARE(tools.error(), QString());
    }

    void documentPrintWithoutArchive_data()
    {
        QTest::addColumn<QByteArray>("cache");
        // A null array means that no cache file is created at all; the test body tells it from
        // content by isNull().
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a zip") << QByteArray("to nie jest archiwum");
    }

    void documentPrintWithoutArchive()
    {
        QFETCH(QByteArray, cache);
        QTemporaryDir root;
        const QString cachePath = root.filePath(QStringLiteral("cache"));
        if (!cache.isNull()) {
            // The file is closed and flushed when the block ends, before a run tries to open it.
            QFile file(cachePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(cache);
        }
        QTemporaryDir dir;
        for (int mode : {0, 2}) {
            R7KELReportParams p;
            p.reportType = 2;
            p.outputMode = mode;
            p.deviceFolder = root.path();
            p.outputPath = dir.filePath(QStringLiteral("x"));
            p.documents = {{QString(), documentEntry(1)}};
            const Outcome outcome = run(p);
            // A missing archive and an unreadable one give the same message with the full path, in
            // PDF mode as in text mode, and the output is not left behind in either case.
            QCOMPARE(outcome.ready, QStringList{QStringLiteral("Nie można otworzyć pliku archiwum danych: %1").arg(cachePath)});
            QCOMPARE(strayFiles(dir.path(), {}), QStringList());
        }
    }
};

R7_KELAPP_TEST_MAIN(ReportWorkerTest)
#include "tst_reportworker.moc"
