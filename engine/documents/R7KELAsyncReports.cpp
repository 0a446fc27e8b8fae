/*
 * Runs one report job, chosen by reportType. Most kinds fill the shared lines, title and subtitle
 * in generate(), which then queues saveData() to write a text file or start the paged PDF.
 * Document printing goes another way: startDocumentPrinting() opens the archive and the output,
 * and processNextPart() queues itself again and again, so the event loop runs between steps. The
 * state between steps lives in Private. An outcome goes out through ready(), where an empty string
 * means success, and completeOutput() first commits or discards a reserved PDF part file.
 */
#include "R7KELAsyncReports.h"

#include "ConfigChangeReport.h"
#include "CurrentConfigReport.h"
#include "DocumentGraphics.h"
#include "PDFRenderer.h"
#include "PDFRendererDocuments.h"
#include "R7CacheArchive.h"
#include "R7DocumentMarkup.h"
#include "R7ItemKeys.h"
#include "R7KELDocumentRenderer.h"
#include "R7KELReportParams.h"
#include "R7OnlineCertificatesReportFM.h"
#include "R7OnlineEventReportFM.h"
#include "R7OnlinePeriodReportFM.h"
#include "R7OnlineReducedTicketsReportFM.h"
#include "R7OnlineSaleReportFM.h"
#include "R7ProtMemFile.h"
#include "R7ReportOutput.h"
#include "R7StringFormatter.h"
#include "SignatureReport.h"
#include "R7fm.h"
#include "SaleLinesReport.h"

#include "CGlobalDebugFileHandler.h"
#include "CLogWriter.h"

#include <QDir>
#include <QThread>
#include <QGraphicsItem>
#include <QMap>
#include <QRegularExpression>

#include <atomic>
#include <cctype>
#include <vector>

// The worker's log lines name this source whatever function writes them.
#define R7REPLOG(level)                                                                                                \
    for (int r7LogLevel_ = (level), r7LogOnce_ = (r7LogLevel_ < 0 || CGlobalDebugFileHandler::Enough(r7LogLevel_));   \
         r7LogOnce_; r7LogOnce_ = 0)                                                                                   \
    CLogWriter(CGlobalDebugFileHandler::instance(), r7LogLevel_, QString::fromUtf8(__PRETTY_FUNCTION__),              \
               QStringLiteral("r7kelasyncreports"), __LINE__)                                                          \
        .logger()

namespace {

// Shared by all jobs in the process; null stands for the system date. Atomic, because a job may
// read it in one thread while another sets it.
std::atomic<QDate (*)()> g_today{nullptr};

// The pointer is loaded once, so the null test and the call see the same function even if
// setDateSource() changes it in between.
QDate today()
{
    QDate (*source)() = g_today.load();
    return source ? source() : QDate::currentDate();
}

// These texts go out through ready(), where an empty string means success, so none of them may
// become empty.
const QString kAborted = QStringLiteral("Generowanie dokumentu przerwane przez użytkownika.");
const QString kFailed = QStringLiteral("Wykonanie raportu nie powiodło się: %1");
const QString kNoEvents = QStringLiteral("Brak zdarzeń w podanym zakresie.");
const QString kCannotWrite = QStringLiteral("Nie można zapisać do pliku: %1");
const QString kCannotWritePdf = QStringLiteral("Nie można zapisać pliku PDF: %1");

// A document-printing step hands back to the event loop once more than this
// many documents were handled since it began.
constexpr int kDocumentsPerStep = 20;

// The page-header text is the taxpayer's block of a few short lines. A text
// that is not (a damaged setting, a pasted file) is laid out only this far,
// so it cannot flood the first page with items.
constexpr int kMaxHeaderPieces = 200;
// Counted on the raw text before the markup is walked, so print codes use up the length too.
constexpr int kMaxHeaderPieceLength = 1024;

} // namespace

// Members are destroyed in reverse order: documentRenderer is declared after archive, so it goes
// before the archive it was given through params.
struct R7KELAsyncReports::Private
{
    // Lines not yet written out. Document printing empties the list step by step; the other kinds
    // collect the report here until saveData().
    QStringList lines;
    QStringList pageHeaderLines; // never filled: text reports repeat no column header
    QString reportTitle;
    QString reportSubtitle;
    // Set by startDocumentPrinting() when it returns false; generate() takes its result from here.
    QString errorText;
    // The job's own copy. Its archive pointer is borrowed from the archive member and is nulled in
    // documentsCleanup() before that goes.
    R7KELReportParams params;
    std::shared_ptr<R7fm> fiscalMemory;
    std::unique_ptr<R7CacheArchive> archive;
    // setArchive()'s handle, in no thread until the job's thread takes it.
    std::unique_ptr<R7CacheArchive> lentArchive;
    // Non-null only while documents are being printed; processNextPart() takes null as the sign
    // that the job is over.
    std::unique_ptr<R7KELDocumentRenderer> documentRenderer;
    // This map and the next are keyed by record code and filled only at log level 10;
    // documentsCleanup() dumps them.
    QMap<int, int> recordCounts;
    QMap<int, int> unhandledCounts;
    int lineWidth = 50;
    // Zero-based index of the next document to print, kept from one step to the next.
    int documentIndex = 0;
    // Keeps the closing block from being added again when processNextPart() comes back for the
    // remaining PDF pages.
    bool tailAdded = false;
    QStringList skippedDocuments;
    bool debugGraphics = false;

    std::unique_ptr<R7ReportOutput> pdfOutput;     // PDF and preview
    // The streamed sale-line and register reports use it too; saveData() takes a non-null writer
    // as the sign that the file is already open.
    std::unique_ptr<R7ReportTextWriter> textOutput; // document printing as text

    // Mode 4 belongs to neither isPdf() nor isText(); saveData() and the streamed reports test for
    // it themselves, together with mode 2.
    bool isPdf() const { return params.outputMode == 0 || params.outputMode == 3; }
    bool isText() const { return params.outputMode == 2; }
    QString separator() const { return R7StringFormatter::GetSeparator(lineWidth, QStringLiteral("-")); }
    QString centred(const QString &text) const { return R7StringFormatter::FormatC(text, lineWidth); }
};

R7KELAsyncReports::R7KELAsyncReports(QObject *parent)
    : AsyncReportsBase(parent)
    , d(std::make_unique<Private>())
{
}

R7KELAsyncReports::~R7KELAsyncReports()
{
    // The page renderers may still point into this job's objects.
    setRenderer(nullptr);
}

void R7KELAsyncReports::setParams(const R7KELReportParams &params)
{
    d->params = params;
}

// The job takes ownership of the raw pointer, so the caller must not delete it or give it to a
// second job; the shared_ptr overload is the one for sharing. With null, the report kinds that
// read fiscal memory end with an error.
void R7KELAsyncReports::setFiscalMemory(R7fm *fiscalMemory)
{
    d->fiscalMemory.reset(fiscalMemory);
}

void R7KELAsyncReports::setFiscalMemory(std::shared_ptr<R7fm> fiscalMemory)
{
    d->fiscalMemory = std::move(fiscalMemory);
}

// Call it from the thread the archive belongs to, since Qt lets only that thread give an object
// away. With null, startDocumentPrinting() opens the archive in the device folder itself.
void R7KELAsyncReports::setArchive(std::unique_ptr<R7CacheArchive> archive)
{
    // A file object without a thread is the one kind the job's thread may
    // pull to itself.
    if (archive)
        archive->moveToThread(nullptr);
    d->lentArchive = std::move(archive);
}

void R7KELAsyncReports::setDebugGraphics(bool debugGraphics)
{
    d->debugGraphics = debugGraphics;
}

void R7KELAsyncReports::setDateSource(QDate (*today)())
{
    g_today.store(today);
}

QStringList &R7KELAsyncReports::reportLines()
{
    // The placeholder is stored in the list, not just returned, because the caller gets a
    // reference to the list itself.
    if (d->lines.isEmpty())
        d->lines << QStringLiteral("Dokument nie ma zawartości.");
    return d->lines;
}

const QStringList &R7KELAsyncReports::headerLines()
{
    return d->pageHeaderLines;
}

QString R7KELAsyncReports::title() const
{
    return d->reportTitle;
}

QString R7KELAsyncReports::subtitle() const
{
    return d->reportSubtitle;
}

QString R7KELAsyncReports::place() const
{
    return d->params.placeName;
}

// While a PDF is reserved, the answer is the part file, so the pages go there and the target is
// left to commit(). Before that, and once completeOutput() has taken pdfOutput, it is the
// requested path.
QString R7KELAsyncReports::fileName() const
{
    if (d->pdfOutput && !d->pdfOutput->partPath().isEmpty())
        return d->pdfOutput->partPath();
    return d->params.outputPath;
}

namespace {

// Runs a fiscal-memory report; 0 on success.
template <typename Report>
int runFm(int (Report::*generate)(R7KELReportParams *, R7fm *, R7StringFormatter *), R7KELReportParams &params,
          R7fm *fm, QStringList &lines, QString &title, QString &subtitle, QString &error, bool titleFirst = false)
{
    Report report;
    R7StringFormatter formatter;
    // The entry point is a member pointer because the report classes name theirs differently, such
    // as generatePeriodReport and generateSaleReport.
    const int result = (report.*generate)(&params, fm, &formatter);
    // On failure only error is set; lines, title and subtitle stay as they were.
    if (result != 0) {
        error = report.errorText();
        return result;
    }
    // The switch changes only whether the titles are read before or after the formatter's lines
    // are taken.
    if (titleFirst) {
        title = report.title();
        subtitle = report.subtitle();
    }
    lines << formatter.lines();
    if (!titleFirst) {
        title = report.title();
        subtitle = report.subtitle();
    }
    return 0;
}

} // namespace

// Two kinds of failure meet here. A non-zero code is wrapped in kFailed together with reason,
// while result holds a message that is already complete. If both stay clear, the lines go on to
// saveData().
void R7KELAsyncReports::generate()
{
    QString result;
    QString reason;
    const int kind = d->params.reportType;
    // Must name each kind whose case below passes fm to runFm(); a kind left out would reach its
    // report with a null pointer.
    const bool fmKind = kind == 0 || kind == 1 || kind == 3 || kind == 4 || kind == 10;
    if (fmKind && !d->fiscalMemory) {
        result = kFailed.arg(QStringLiteral("Brak danych pamięci fiskalnej."));
    } else {
        int code = 0;
        R7fm *fm = d->fiscalMemory.get();
        switch (kind) {
        case 0:
            code = runFm(&R7OnlinePeriodReportFM::generatePeriodReport, d->params, fm, d->lines, d->reportTitle,
                         d->reportSubtitle, reason);
            break;
        case 1:
            code = runFm(&R7OnlineEventReportFM::generateEventReport, d->params, fm, d->lines, d->reportTitle,
                         d->reportSubtitle, reason);
            // Code 2 means there was nothing to report. It gets its own message, and code goes
            // back to 0 so that the kFailed text below does not replace it.
            if (code == 2) {
                result = kNoEvents;
                code = 0;
            }
            break;
        case 3:
            code = runFm(&R7OnlineCertificatesReportFM::generateCertificatesReport, d->params, fm, d->lines,
                         d->reportTitle, d->reportSubtitle, reason);
            break;
        case 4:
            code = runFm(&R7OnlineSaleReportFM::generateSaleReport, d->params, fm, d->lines, d->reportTitle,
                         d->reportSubtitle, reason);
            break;
        case 10:
            code = runFm(&R7OnlineReducedTicketsReportFM::generateReport, d->params, fm, d->lines, d->reportTitle,
                         d->reportSubtitle, reason, true);
            break;
        case 2:
            // On success the first step is already queued and will end the job itself, so
            // saveData() must not be queued as well.
            if (startDocumentPrinting())
                return;
            result = d->errorText;
            break;
        case 5:
        case 7:
            // Kind 7 is the summary-only form of kind 5. A file error comes back in result with
            // code 0.
            code = generateSaleLines(kind == 7, result);
            if (code == 2) {
                result = kNoEvents;
                code = 0;
            }
            break;
        case 6: {
            SignatureReport report;
            R7StringFormatter formatter;
            code = report.generateReport(&d->params, &formatter);
            if (code == 0) {
                d->lines << formatter.lines();
                d->reportTitle = QStringLiteral("SYGNATURY PLIKÓW");
                d->reportSubtitle = uniqueNumberLine();
            } else {
                reason = report.errorText();
            }
            break;
        }
        default:
            // Kinds 8 and 9 are run there; false means that the kind is unknown, not that a report
            // failed.
            if (!generateJournalReport(kind, code, reason, result))
                result = QStringLiteral("Nieznany typ raportu (Błąd wewnętrzny).");
            break;
        }
        if (code != 0)
            result = kFailed.arg(reason);
    }
    // When document printing failed after creating pdfOutput, that object is still held here, and
    // completeOutput() discards it along with passing on the message.
    if (!result.isEmpty()) {
        d->errorText = result;
        emit ready(completeOutput(result));
        return;
    }
    // Blank lines at the end would only take up room, at worst a page of their own.
    while (!d->lines.isEmpty() && d->lines.constLast().trimmed().isEmpty())
        d->lines.removeLast();
    // Only the PDF is made in steps that can be aborted; saveData() writes a text file in one
    // call.
    if (d->isPdf())
        emit enableAbort(true);
    // Called by name, so saveData must stay known to Qt's meta-object system as a slot or
    // invokable method. The same holds for nextPage and processNextPart.
    QMetaObject::invokeMethod(this, "saveData", Qt::QueuedConnection);
}

QString R7KELAsyncReports::uniqueNumberLine() const
{
    return QStringLiteral("Numer unikatowy: %1").arg(d->params.uniqueNumber);
}

namespace {

// The counterpart of runFm() for reports that need no fiscal memory: lines and titles are filled
// only when generate() returns 0, otherwise only reason is.
template <typename Report>
int runJournal(R7KELReportParams &params, QStringList &lines, QString &title, QString &subtitle, QString &reason)
{
    Report report;
    R7StringFormatter formatter;
    const int code = report.generate(&params, &formatter);
    if (code != 0) {
        reason = report.errorText();
        return code;
    }
    lines << formatter.lines();
    title = report.title();
    subtitle = report.subtitle();
    return 0;
}

} // namespace

// Returns the report's code. Trouble with the file is put into result as a finished message with
// code 0, so generate() does not wrap it in kFailed.
int R7KELAsyncReports::generateSaleLines(bool summaryOnly, QString &result)
{
    // Text and CSV go to the file as the report makes them: a selection of
    // many lines is not held in memory as five text lines per line.
    if ((d->params.outputMode == 2 || d->params.outputMode == 4) && !openTextOutput(result))
        return 0;
    SaleLinesReport report;
    R7StringFormatter formatter;
    // The sink borrows this pointer, so d->textOutput must not be reset until report.generate()
    // has returned. For paged output it is null, no sink is set and the lines gather in the
    // formatter.
    R7ReportTextWriter *writer = d->textOutput.get();
    if (writer)
        report.setSink([writer](const QStringList &lines) { return writer->write(lines); });
    const int code = report.generate(&d->params, &formatter, summaryOnly);
    // The writer is dropped without commit(), so a failed report is not completed as a file.
    if (code != 0) {
        d->textOutput.reset();
        return code;
    }
    if (!textOutputWritten(result))
        return 0;
    // In a streamed report these are just the lines left in the formatter; saveData() writes them
    // after the streamed ones and then commits.
    d->lines << formatter.lines();
    d->reportTitle = report.title();
    d->reportSubtitle = uniqueNumberLine();
    return 0;
}

bool R7KELAsyncReports::openTextOutput(QString &result)
{
    QStringList header;
    // Only the plain header lines are wanted here: the renderer is built to fill header and
    // deleted unused.
    delete createTextRenderer(header);
    d->textOutput = std::make_unique<R7ReportTextWriter>();
    if (d->textOutput->open(d->params.outputPath, header))
        return true;
    // Dropped on failure, so that a non-null textOutput keeps meaning an open file.
    d->textOutput.reset();
    result = kCannotWrite.arg(d->params.outputPath);
    return false;
}

// Also true when there is no writer, so paged reports pass straight through.
bool R7KELAsyncReports::textOutputWritten(QString &result)
{
    // An empty write answers whether every earlier one succeeded.
    if (!d->textOutput || d->textOutput->write(QStringList()))
        return true;
    d->textOutput.reset();
    result = kCannotWrite.arg(d->params.outputPath);
    return false;
}

// Unlike the sale lines, the file is opened by the first batch of lines, so a report that fails
// before making any does not touch the target. If the sink is not called at all, textOutput stays
// null and saveData() opens the file.
int R7KELAsyncReports::generateRegister(QString &reason, QString &result)
{
    ConfigChangeReport report;
    R7StringFormatter formatter;
    QString streamFailure;
    if (d->params.outputMode == 2 || d->params.outputMode == 4) {
        // The lambda refers to the local streamFailure, which is sound only because the report is
        // both run and destroyed within this function.
        report.setSink([this, &streamFailure](const QStringList &lines) {
            if (!d->textOutput && !openTextOutput(streamFailure))
                return false;
            return d->textOutput->write(lines);
        });
    }
    const int code = report.generate(&d->params, &formatter);
    if (code != 0) {
        d->textOutput.reset();
        reason = report.errorText();
        return code;
    }
    // openTextOutput() has already built the whole message, so it travels in result with code 0
    // and is not wrapped again.
    if (!streamFailure.isEmpty()) {
        result = streamFailure;
        return 0;
    }
    if (!textOutputWritten(result))
        return 0;
    d->lines << formatter.lines();
    d->reportTitle = report.title();
    d->reportSubtitle = report.subtitle();
    return 0;
}

// The return value says only whether the kind is known; how the report went is told by code,
// reason and result.
bool R7KELAsyncReports::generateJournalReport(int kind, int &code, QString &reason, QString &result)
{
    switch (kind) {
    case 8:
        code = runJournal<CurrentConfigReport>(d->params, d->lines, d->reportTitle, d->reportSubtitle, reason);
        return true;
    case 9:
        code = generateRegister(reason, result);
        return true;
    default:
        return false;
    }
}

// Builds the renderer for text reports and lays out the page header, whose plain form is appended
// to headerLines. The renderer is a child of this job; the caller either installs it with
// setRenderer() or deletes it.
PDFRenderer *R7KELAsyncReports::createTextRenderer(QStringList &headerLines)
{
    auto *renderer = new PDFRenderer(this);
    // A reference into the renderer's own formats, so the size set here counts for the body text
    // as well as for the header items below.
    QTextCharFormat &body = renderer->getHlp().formats()[2];
    body.setFontPointSize(7);
    if (d->params.headerText.isEmpty())
        return renderer;
    // Compiled once for all pieces. The extended syntax option makes unescaped white space in the
    // pattern count for nothing outside character classes.
    const QRegularExpression markup(R7DocumentMarkup::markupPattern(),
                                    QRegularExpression::ExtendedPatternSyntaxOption);
    const quint64 deviceFlags = d->params.deviceDescription.flags();
    QList<QGraphicsItem *> items;
    // Each '\r' and '\n' splits on its own: "A\r\nB" gives three pieces, "A", "" and "B", and all
    // three count towards kMaxHeaderPieces.
    const QStringList pieces = d->params.headerText.split(QRegularExpression(QStringLiteral("\r|\n")));
    if (pieces.size() > kMaxHeaderPieces)
        R7REPLOG(-10) << "Page header text of " << d->params.headerText.size() << " characters in " << pieces.size()
                      << " lines cut to " << kMaxHeaderPieces << " lines";
    for (int i = 0; i < pieces.size() && i < kMaxHeaderPieces; ++i) {
        // A new formatter for each piece, so nothing carries over; its width of 40 becomes the
        // item's fixed width in "W"s.
        R7StringFormatter formatter;
        formatter.setWidth(40);
        // The five switches at the end mean: fixed width, not marked for centring, codes walked,
        // "&<digit>" dropped, and wrapping at words.
        R7DocumentMarkup::renderMarkupLine(items, pieces.at(i).left(kMaxHeaderPieceLength), formatter, QTextCharFormat(body), 7, headerLines, QSet<int>(),
                                           1.0, deviceFlags, markup, true, false, false, false, true);
        // The formatter ends with this pass of the loop, so anything it still holds has to become
        // items now.
        R7DocumentMarkup::flushFormatter(items, formatter, headerLines, QTextCharFormat(body), 1.0);
    }
    renderer->setHdrItems(std::vector<QGraphicsItem *>(items.cbegin(), items.cend()));
    return renderer;
}

// Takes one of three routes: finish a writer that is already open, write a whole text file for
// modes 2 and 4, or start the PDF. Other modes have nothing to write and end with success.
void R7KELAsyncReports::saveData()
{
    const QString target = d->params.outputPath;
    if (d->textOutput) {
        // A streamed report: the rest of its lines, then the file is complete.
        const std::unique_ptr<R7ReportTextWriter> writer = std::move(d->textOutput);
        // The && matters: commit() is reached only if the last lines were written, so an
        // incomplete report is not announced as done.
        const bool written = writer->write(d->lines) && writer->commit();
        emit ready(written ? QString() : kCannotWrite.arg(target));
        return;
    }
    if (d->params.outputMode == 2 || d->params.outputMode == 4) {
        QStringList header;
        delete createTextRenderer(header);
        R7ReportTextWriter writer;
        const bool written = writer.open(target, header) && writer.write(d->lines) && writer.commit();
        emit ready(written ? QString() : kCannotWrite.arg(target));
        return;
    }
    if (!d->isPdf()) {
        emit ready(QString());
        return;
    }
    // Reserved before the renderer is set up, because from then on fileName() answers with the
    // part path instead of the target.
    d->pdfOutput = std::make_unique<R7ReportOutput>(target);
    if (!d->pdfOutput->reserve()) {
        d->pdfOutput.reset();
        emit ready(kCannotWritePdf.arg(target));
        return;
    }
    QStringList header;
    PDFRenderer *pdf = createTextRenderer(header);
    setRenderer(pdf);
    if (!pdf->prepare()) {
        // Copied before setRenderer(nullptr), after which pdf may no longer exist.
        const QString error = pdf->lastError();
        setRenderer(nullptr);
        emit ready(completeOutput(error));
        return;
    }
    // The full sale lines and the register are set wide; the summary, kind 7, is not. The choice
    // is made before startReport().
    if (d->params.reportType == 5 || d->params.reportType == 9)
        pdf->setWide(true);
    if (d->debugGraphics)
        pdf->getHlp().setDebugColorize(true);
    pdf->startReport();
    QMetaObject::invokeMethod(this, "nextPage", Qt::QueuedConnection);
}

// The last stop before ready(): an empty result commits the part file, any other discards it.
// pdfOutput is moved out first, so a second call merely returns its text. A failed commit turns
// success into an error.
QString R7KELAsyncReports::completeOutput(const QString &result)
{
    if (!d->pdfOutput)
        return result;
    const std::unique_ptr<R7ReportOutput> output = std::move(d->pdfOutput);
    // Read before discard(), so the comparison below does not depend on what discard() leaves
    // behind.
    const QString part = output->partPath();
    if (!result.isEmpty()) {
        output->discard();
        // The renderer names the file it wrote; the user knows only the target.
        if (!part.isEmpty() && result.contains(part))
            return kCannotWritePdf.arg(output->target());
        return result;
    }
    if (!output->commit())
        return kCannotWrite.arg(output->target());
    return result;
}

// Returns true once the first step is queued; on false errorText is set. The order matters:
// archive, then document renderer, then output, since each later part may use the earlier ones.
bool R7KELAsyncReports::startDocumentPrinting()
{
    d->reportTitle = d->params.title.isEmpty() ? QStringLiteral("WYDRUK DOKUMENTÓW") : d->params.title;
    d->reportSubtitle = uniqueNumberLine();
    d->lineWidth = 50;
    d->documentIndex = 0;
    d->tailAdded = false;
    d->lines.clear();
    // A renderer from an earlier run goes first, before the archive and document renderer it may
    // point to are replaced.
    setRenderer(nullptr);

    // A lent archive serves one run: it is pulled into this thread and moved out, so a further run
    // would open the cache file by path.
    if (d->lentArchive) {
        d->lentArchive->moveToThread(QThread::currentThread());
        d->archive = std::move(d->lentArchive);
    } else {
        const QString archivePath = QDir(d->params.deviceFolder).absoluteFilePath(QStringLiteral("cache"));
        auto archive = std::make_unique<R7CacheArchive>();
        if (!archive->open(archivePath)) {
            d->errorText = QStringLiteral("Nie można otworzyć pliku archiwum danych: %1").arg(archivePath);
            return false;
        }
        d->archive = std::move(archive);
    }
    // Has to be set before setParams() below, which passes these params with the pointer to the
    // document renderer.
    d->params.archive = d->archive.get();
    d->documentRenderer = std::make_unique<R7KELDocumentRenderer>();
    d->documentRenderer->setScale(0.625);

    const QString target = d->params.outputPath;
    if (d->isText()) {
        d->textOutput = std::make_unique<R7ReportTextWriter>();
        // Opened with an empty header, since appendTextHeader() puts the title lines into the text
        // itself.
        if (!d->textOutput->open(target, QStringList())) {
            d->errorText = kCannotWrite.arg(target);
            documentsCleanup();
            return false;
        }
        appendTextHeader();
    }
    if (d->params.noGraphics)
        d->lines << d->separator() << d->centred(QStringLiteral("**BEZ DRUKU GRAFIK I KODÓW**"));
    if (!d->isPdf())
        d->lines << d->separator();
    if (!d->documentRenderer->setParams(d->params)) {
        // The message is fetched before documentsCleanup(), which destroys the document renderer.
        d->errorText = d->documentRenderer->lastError();
        documentsCleanup();
        return false;
    }
    if (d->isPdf()) {
        // documentsCleanup() leaves pdfOutput alone, so after a failure below it is
        // completeOutput(), called by generate(), that discards it.
        d->pdfOutput = std::make_unique<R7ReportOutput>(target);
        if (!d->pdfOutput->reserve()) {
            d->errorText = kCannotWritePdf.arg(target);
            documentsCleanup();
            return false;
        }
        auto *pdf = new PDFRendererDocuments(this);
        setRenderer(pdf);
        if (!pdf->prepare()) {
            d->errorText = kCannotWritePdf.arg(target);
            documentsCleanup();
            return false;
        }
        if (d->debugGraphics)
            pdf->getHlp().setDebugColorize(true);
        // The list is empty here unless noGraphics put its notice in. It is cleared afterwards so
        // that the closing block does not print the notice again.
        pdf->appendDoc(d->lines);
        d->lines.clear();
        pdf->startReport();
        emit enableAbort(true);
    }
    QMetaObject::invokeMethod(this, "processNextPart", Qt::QueuedConnection);
    return true;
}

void R7KELAsyncReports::appendTextHeader()
{
    // Read once, so day, month and year belong to the same date even around midnight.
    const QDate date = today();
    d->lines << d->centred(d->reportTitle);
    if (!d->reportSubtitle.isEmpty())
        d->lines << d->centred(d->reportSubtitle);
    // The four texts go into one arg() call, which fills all places in a single pass; a "%2"
    // inside the place name is therefore printed as it stands.
    d->lines << d->centred(QStringLiteral("%1, dnia %2 %3 %4 r.")
                               .arg(d->params.placeName, QString::number(date.day()), monthNames().value(date.month()),
                                    QString::number(date.year())));
    d->lines << d->separator();
}

void R7KELAsyncReports::appendEndBlock()
{
    if (!d->isPdf())
        d->lines << d->separator();
    // leftJustified() only pads on the right up to lineWidth; it does not cut a longer line.
    d->lines << d->centred(QStringLiteral("KONIEC RAPORTU")).leftJustified(d->lineWidth, QLatin1Char(' '));
    if (!d->isPdf())
        d->lines << d->separator();
}

// One step of document printing. It returns to the event loop after a PDF page or a batch of
// documents and picks up again from documentIndex and tailAdded. When the documents are used up,
// it adds the closing block, puts out what is left and ends the job.
void R7KELAsyncReports::processNextPart()
{
    if (!d->documentRenderer)
        return; // the job has ended
    const int start = d->documentIndex;
    const int count = d->documentRenderer->documentCount();
    // Worked out once per step from the documents done before it. Taking off 0.1 keeps it below
    // 100 while work remains: 50 of 200 gives 24.9 and 200 of 200 gives 99.9. The outer qMax()
    // lifts the -0.1 at the start to 0.0, and the inner one avoids dividing by zero.
    const QString percentage =
        QString::number(qMax(0.0, d->documentIndex * 100.0 / qMax(count, 1) - 0.1), 'f', 1);
    // The cast relies on startDocumentPrinting() having installed a PDFRendererDocuments in the
    // PDF modes. Null here means text or no drawn output.
    auto *pdf = d->isPdf() ? static_cast<PDFRendererDocuments *>(renderer()) : nullptr;
    // Uses pdf without a test, so call it only in branches where pdf is not null.
    const auto pageProgress = [&]() {
        emit progress(QStringLiteral("Tworzenie strony: %1 (%2 % dokumentów)")
                          .arg(QString::number(pdf->getPageNum() + 1), percentage));
    };

    while (true) {
        // Tested before each document and once more before the closing part. The cleanup comes
        // first, so the renderers have let go of the part file when completeOutput() discards it.
        if (isAborted()) {
            documentsCleanup();
            emit ready(completeOutput(kAborted));
            return;
        }
        if (d->documentIndex >= count)
            break;
        // At most one page is made per step. If emitPage(false) makes none, the loop goes on and
        // adds another document.
        if (pdf && pdf->enough() && pdf->emitPage(false)) {
            pageProgress();
            QMetaObject::invokeMethod(this, "processNextPart", Qt::QueuedConnection);
            return;
        }
        printDocument(pdf);
        ++d->documentIndex;
        // The index has already moved on: from start 0 the test first holds at 21, so a step
        // handles up to 21 documents.
        if (d->documentIndex - start > kDocumentsPerStep) {
            if (d->isText()) {
                emit progress(QStringLiteral("Przetworzono: %1% dokumentów").arg(percentage));
                // Written out with each step, so memory holds the text of one batch and not of the
                // whole selection.
                if (!d->textOutput->write(d->lines)) {
                    endDocumentPrinting(kCannotWrite.arg(d->params.outputPath));
                    return;
                }
            }
            d->lines.clear();
            QMetaObject::invokeMethod(this, "processNextPart", Qt::QueuedConnection);
            return;
        }
    }

    // In PDF mode control passes here again for each page still to come, yet the block is added
    // only the first time.
    if (!d->tailAdded) {
        d->tailAdded = true;
        if (!d->skippedDocuments.isEmpty()) {
            d->lines << d->centred(QStringLiteral("*** Z POWODU BRAKU PLIKÓW DANYCH ***"))
                     << d->centred(QStringLiteral("*** POMINIĘTO %1 DOKUMENTÓW ***")
                                       .arg(d->skippedDocuments.size(), 7));
            for (const QString &path : qAsConst(d->skippedDocuments))
                d->lines << d->centred(QStringLiteral("  %1").arg(path));
            d->lines << d->separator();
        }
        appendEndBlock();
        if (pdf) {
            // The closing lines go in as one more document, so they are paged like the others.
            pdf->appendDoc(d->lines);
            d->lines.clear();
        }
    }
    // Without pages, everything left is finished in this one call. For text, commit() is tried
    // only after a successful write; other modes report success.
    if (!pdf) {
        QString result;
        if (d->isText() && !(d->textOutput->write(d->lines) && d->textOutput->commit()))
            result = kCannotWrite.arg(d->params.outputPath);
        endDocumentPrinting(result);
        return;
    }
    // Puts out the remaining pages one per step until there are none; only then is the file
    // finished below.
    if (pdf->emitPage(true)) {
        pageProgress();
        QMetaObject::invokeMethod(this, "processNextPart", Qt::QueuedConnection);
        return;
    }
    // Closed here rather than by the destructor, so a failed write (a full
    // disk) is reported instead of a truncated file announced as done.
    endDocumentPrinting(pdf->finish() ? QString() : kCannotWritePdf.arg(d->params.outputPath));
}

// Loads one document and passes it to the PDF or adds it to the text lines. A document that cannot
// be loaded or rendered is noted for the closing list, and printing goes on.
void R7KELAsyncReports::printDocument(PDFRendererDocuments *pdf)
{
    const int index = d->documentIndex;
    R7KELDocumentRenderer &renderer = *d->documentRenderer;
    // value() gives an empty pair for an index out of range, where at() would assert.
    const auto skip = [&]() { d->skippedDocuments << d->params.documents.value(index).second; };
    if (!renderer.loadDocument(index)) {
        skip();
        return;
    }
    // Walking the catalogue of each document costs time, so it is done only when the statistics
    // will be logged.
    if (CGlobalDebugFileHandler::Enough(10)) {
        for (const R7ProtMemFile::CatalogEntry &entry : renderer.currentFile().catalog())
            ++d->recordCounts[entry.code()];
        for (int code : renderer.unhandledRecords())
            ++d->unhandledCounts[code];
    }
    if (!pdf && !d->isText())
        return; // nothing is drawn for an output without pages or text
    DocumentGraphics graphics;
    QStringList plain;
    if (!renderer.renderSingle(graphics.items, plain, d->params.noGraphics, 8.0, index + 1)) {
        skip();
        return;
    }
    if (pdf) {
        // Has to be inserted before appendDoc() gets the graphics. Numbers shown to the user start
        // at 1.
        graphics.properties.insert(R7DocumentProperty::Number, index + 1);
        pdf->appendDoc(graphics);
        return;
    }
    // Text output draws nothing: only the plain lines are kept.
    qDeleteAll(graphics.items);
    const QString heading = QStringLiteral(" Dokument nr. %1 ").arg(index + 1, 6);
    // The heading is 21 characters for numbers of up to six digits: the pad is 50 / 2 - 21 / 2 =
    // 25 - 10 = 15, the sum 15 + 21 + 15 = 51, and left() trims it to 50.
    const QString pad(d->lineWidth / 2 - heading.size() / 2, QLatin1Char('*'));
    d->lines << (pad + heading + pad).left(d->lineWidth);
    d->lines << R7StringFormatter::quickViewFormat(plain);
}

// The cleanup runs before completeOutput(), so the renderers are released before the part file is
// committed or discarded.
void R7KELAsyncReports::endDocumentPrinting(const QString &result)
{
    documentsCleanup();
    emit ready(completeOutput(result));
}

// Ends document printing from whatever stage it reached, as resetting an empty pointer does
// nothing. Afterwards documentRenderer is null, which makes a step still in the queue return at
// once.
void R7KELAsyncReports::documentsCleanup()
{
    if (CGlobalDebugFileHandler::Enough(10)) {
        const auto dump = [](const QMap<int, int> &counts) {
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                // The range test has to come first, because std::isprint() is defined only for
                // unsigned char values and EOF. Code 65 is logged as "A", code 10 as "0xa".
                if (it.key() >= 0 && it.key() < 256 && std::isprint(it.key()))
                    R7REPLOG(10) << "Type: " << QChar(it.key()) << ", Count: " << it.value();
                else
                    R7REPLOG(10) << "Type: 0x" << QString::number(it.key(), 16) << ", Count: " << it.value();
            }
        };
        R7REPLOG(10) << " -------- ALL RECORDS -------- ";
        dump(d->recordCounts);
        R7REPLOG(10) << " -------- UNHANDLED RECORDS -------- ";
        dump(d->unhandledCounts);
        R7REPLOG(10) << " -------- END STATS -------- ";
    }
    // The renderers first: they may read the archive and write the part file.
    setRenderer(nullptr);
    d->documentRenderer.reset();
    // Nulled before the archive is destroyed, so params does not keep a dangling pointer.
    d->params.archive = nullptr;
    d->archive.reset();
    d->lines.clear();
    // A writer still open at this point was not brought to its end, so its output is cancelled
    // rather than kept.
    if (d->textOutput && d->textOutput->isOpen())
        d->textOutput->cancel();
    d->textOutput.reset();
}
