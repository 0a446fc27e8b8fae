// Test-only tool for the scripted checks of the fiscal-memory reports and for
// fuzz seeds. Not part of the product.
//
//   fmreporttool memory tenyears YEARS DIR       the long scenario's FMEM files and SALE.DAT
//   fmreporttool report DIR KIND [RANGE] [--summary] [--event-filter N] [--text OUT]
//                       [--pdf OUT [--bands OUT]]
//       KIND:  --period | --events | --sale | --certificates | --tickets
//       RANGE: --numbers A B | --dates YYYY-MM-DD YYYY-MM-DD (both blocks of the parameters)
//       --pdf writes the report through the page renderer as the report worker
//       does (three columns, no column header lines); --bands writes where the
//       renderer put the content on a page, in points, for a reader of the PDF:
//       "left", "width" (the scene), "top", "bottom" (content), "columns".
//   fmreporttool seeds DIR                       seeds of fuzz_fmreports

#include "AsyncReportsBase.h"
#include "PDFRenderer.h"
#include "R7DeviceDescriptionCatalog.h"
#include "R7KELReportParams.h"
#include "R7OnlineCertificatesReportFM.h"
#include "R7OnlineEventReportFM.h"
#include "R7OnlinePeriodReportFM.h"
#include "R7OnlineReducedTicketsReportFM.h"
#include "R7OnlineSaleReportFM.h"
#include "R7StringFormatter.h"
#include "R7fm.h"

#include "FmReportSeeds.h"
#include "FmReportSeedMemories.h"
#include "FmScenarios.h"
#include "Files.h"
#include "TestReport.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>

using namespace testkit;

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "fmreporttool: %s\n", qPrintable(message));
    // Not 1 or 2: those are what the reports themselves return.
    return 3;
}

bool write(const QString &path, const QByteArray &bytes)
{
    if (!writeWholeFile(path, bytes)) {
        std::fprintf(stderr, "fmreporttool: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

int memory(const QStringList &args)
{
    if (args.size() != 3 || args[0] != QLatin1String("tenyears"))
        return fail(QStringLiteral("memory tenyears YEARS DIR"));
    const FmScenarioFiles files = fmTenYears(args[1].toInt());
    const QDir dir(args[2]);
    const bool ok = write(dir.filePath(QStringLiteral("RECIDX.DAT")), files.recIdx)
        && write(dir.filePath(QStringLiteral("RECDATA.DAT")), files.recData)
        && write(dir.filePath(QStringLiteral("CERT.DAT")), files.certDat)
        && write(dir.filePath(QStringLiteral("ECR_DATA.DAT")), files.ecrData)
        && write(dir.filePath(QStringLiteral("SALE.DAT")), files.saleDat);
    return ok ? 0 : 1;
}

// What one report run gives the page renderer: its lines, title and subtitle.
struct ReportOutcome
{
    int result = 0;
    QString error;
    QString title;
    QString subtitle;
    QStringList lines;
};

template <typename Report, typename Generate>
ReportOutcome run(R7KELReportParams &params, R7fm &fm, Generate generate)
{
    Report report;
    R7StringFormatter formatter;
    ReportOutcome outcome;
    outcome.result = (report.*generate)(&params, &fm, &formatter);
    outcome.error = report.errorText();
    outcome.title = report.title();
    outcome.subtitle = report.subtitle();
    outcome.lines = formatter.lines();
    return outcome;
}

// A report job as the report worker drives a fiscal-memory report: the
// generator's title and subtitle, its lines as the body, no column header
// lines, the default three columns, body lines in 7 pt.
class ToolPdfJob : public AsyncReportsBase
{
public:
    ToolPdfJob(const ReportOutcome &outcome, const QString &fileName)
        : m_outcome(outcome)
        , m_fileName(fileName)
    {
    }

    void generate() override
    {
        auto *renderer = new PDFRenderer(this);
        renderer->getHlp().formats()[2].setFontPointSize(7);
        if (!renderer->prepare()) {
            const QString error = renderer->lastError();
            delete renderer;
            emit ready(error);
            return;
        }
        const AsyncReportsHelper &hlp = renderer->getHlp();
        m_bands = {hlp.contentTop(), hlp.top(), hlp.width(), hlp.getColumnCount()};
        renderer->startReport();
        setRenderer(renderer);
        QMetaObject::invokeMethod(this, "nextPage", Qt::QueuedConnection);
    }
    QStringList &reportLines() override { return m_outcome.lines; }
    const QStringList &headerLines() override { return m_header; }
    QString title() const override { return m_outcome.title; }
    QString subtitle() const override { return m_outcome.subtitle; }
    QString place() const override { return QStringLiteral("Warszawa"); }
    QString fileName() const override { return m_fileName; }

    // Scene units of the content area as the prepared renderer laid it out.
    struct Bands
    {
        double top = 0;
        double bottom = 0;
        double width = 0;
        int columns = 0;
    };
    Bands bands() const { return m_bands; }

private:
    ReportOutcome m_outcome;
    QString m_fileName;
    QStringList m_header;
    Bands m_bands;
};

// Runs the page loop on this thread to its one ready(); false with the
// message written out when it failed.
bool writePdf(const ReportOutcome &outcome, const QString &pdfPath, const QString &bandsPath)
{
    ToolPdfJob job(outcome, pdfPath);
    QEventLoop loop;
    QString message;
    QObject::connect(&job, &AsyncReportsBase::ready, &loop, [&](const QString &text) {
        message = text;
        loop.quit();
    });
    QMetaObject::invokeMethod(&job, "do_process", Qt::QueuedConnection);
    loop.exec();
    if (!message.isEmpty()) {
        std::fprintf(stderr, "fmreporttool: PDF not written: %s\n", qPrintable(message));
        return false;
    }
    if (bandsPath.isEmpty())
        return true;
    // The scene is painted into the page's printable area at this scale.
    const PageGeometry page = reportPageGeometry();
    const ToolPdfJob::Bands bands = job.bands();
    const QJsonObject json{{QStringLiteral("left"), page.left},
                           {QStringLiteral("width"), bands.width * page.pointsPerUnit},
                           {QStringLiteral("top"), page.top + bands.top * page.pointsPerUnit},
                           {QStringLiteral("bottom"), page.top + bands.bottom * page.pointsPerUnit},
                           {QStringLiteral("columns"), bands.columns}};
    return write(bandsPath, QJsonDocument(json).toJson());
}

int report(const QStringList &args)
{
    if (args.size() < 4)
        return fail(QStringLiteral("report DIR KIND [RANGE] [--summary] [--event-filter N] [--text OUT] [--pdf OUT [--bands OUT]]"));
    const QDir dir(args[0]);
    R7DeviceDescriptionCatalog catalog;
    R7fm fm(readWholeFile(dir.filePath(QStringLiteral("RECIDX.DAT"))), readWholeFile(dir.filePath(QStringLiteral("RECDATA.DAT"))),
            readWholeFile(dir.filePath(QStringLiteral("CERT.DAT"))), readWholeFile(dir.filePath(QStringLiteral("ECR_DATA.DAT"))),
            &catalog);

    R7KELReportParams params;
    params.deviceDescription = fm.getThisDevice();
    QString kind, textPath, pdfPath, bandsPath;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--numbers") && i + 2 < args.size()) {
            params.byDate = params.eventsByDate = false;
            params.numberFrom = params.eventsNumberFrom = args[++i].toUInt();
            params.numberTo = params.eventsNumberTo = args[++i].toUInt();
        } else if (a == QLatin1String("--dates") && i + 2 < args.size()) {
            params.byDate = params.eventsByDate = true;
            params.dateFrom = params.eventsDateFrom = QDateTime(QDate::fromString(args[++i], Qt::ISODate), QTime(0, 0));
            params.dateTo = params.eventsDateTo = QDateTime(QDate::fromString(args[++i], Qt::ISODate), QTime(0, 0));
        } else if (a == QLatin1String("--summary")) {
            params.summaryOnly = params.eventsSummaryOnly = true;
        } else if (a == QLatin1String("--event-filter") && i + 1 < args.size()) {
            params.eventFilter = args[++i].toInt();
        } else if (a == QLatin1String("--text") && i + 1 < args.size()) {
            textPath = args[++i];
        } else if (a == QLatin1String("--pdf") && i + 1 < args.size()) {
            pdfPath = args[++i];
        } else if (a == QLatin1String("--bands") && i + 1 < args.size()) {
            bandsPath = args[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            kind = a.mid(2);
        }
    }

    ReportOutcome outcome;
    if (kind == QLatin1String("period")) {
        outcome = run<R7OnlinePeriodReportFM>(params, fm, &R7OnlinePeriodReportFM::generatePeriodReport);
    } else if (kind == QLatin1String("events")) {
        outcome = run<R7OnlineEventReportFM>(params, fm, &R7OnlineEventReportFM::generateEventReport);
    } else if (kind == QLatin1String("sale")) {
        // The report worker gives this kind a model with the sale data.
        fm.addSale(readWholeFile(dir.filePath(QStringLiteral("SALE.DAT"))));
        outcome = run<R7OnlineSaleReportFM>(params, fm, &R7OnlineSaleReportFM::generateSaleReport);
    } else if (kind == QLatin1String("certificates")) {
        outcome = run<R7OnlineCertificatesReportFM>(params, fm, &R7OnlineCertificatesReportFM::generateCertificatesReport);
    } else if (kind == QLatin1String("tickets")) {
        outcome = run<R7OnlineReducedTicketsReportFM>(params, fm, &R7OnlineReducedTicketsReportFM::generateReport);
    } else
        return fail(QStringLiteral("unknown report kind %1").arg(kind));
    if (outcome.result == 1) {
        std::fprintf(stderr, "fmreporttool: report failed: %s\n", qPrintable(outcome.error));
        return 1;
    }

    if (!textPath.isEmpty() && !write(textPath, (outcome.lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()))
        return 1;
    if (!pdfPath.isEmpty() && !writePdf(outcome, pdfPath, bandsPath))
        return 1;
    return outcome.result;
}

int seeds(const QStringList &args)
{
    if (args.size() != 1)
        return fail(QStringLiteral("seeds CORPUSDIR"));
    const QDir dir(QDir(args[0]).filePath(QStringLiteral("fuzz_fmreports")));
    bool ok = true;
    for (const fmseedmemories::Seed &seed : fmseedmemories::all())
        ok = write(dir.filePath(seed.name), seed.bytes) && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The page renderer lays text out in a graphics scene, which needs a
    // QApplication; the other commands do not.
    bool pdf = false;
    for (int i = 1; i < argc; ++i)
        pdf = pdf || qstrcmp(argv[i], "--pdf") == 0;
    std::unique_ptr<QCoreApplication> application(pdf ? new QApplication(argc, argv) : new QCoreApplication(argc, argv));
    QCoreApplication &app = *application;
    QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    if (!args.isEmpty())
        args.removeFirst();
    if (command == QLatin1String("memory"))
        return memory(args);
    if (command == QLatin1String("report"))
        return report(args);
    if (command == QLatin1String("seeds"))
        return seeds(args);
    return fail(QStringLiteral("commands: memory, report, seeds"));
}
