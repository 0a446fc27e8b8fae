#pragma once

#include "r7kengine_export.h"

#include "AsyncReportsBase.h"

#include <QDate>

#include <memory>

class PDFRenderer;
class PDFRendererDocuments;
class R7CacheArchive;
class R7KELReportParams;
class R7fm;

// The background job behind every report: one report per object, chosen by
// the parameters' reportType. Fiscal-memory reports, the signature listing and
// the configuration reports are computed as text lines and saved as a text or
// CSV file or paged into a PDF; document printing draws the listed journal
// documents one step per event-loop turn and pages them as it goes, so memory
// stays bounded on long prints.
//
// Threads: configured in the GUI thread, then moved to a thread of its own and
// started with do_process(). From then on it is touched only by its own thread,
// except abortReport(), which only sets the base's atomic flag. It reports back
// by signals only: ready() exactly once per job (empty on success, else the
// reason), progress() and enableAbort().
//
// Every output file is written under a temporary name in the target's folder
// and renamed over the target at the end (R7ReportOutput): an error or an
// abort leaves the target as it was.
class R7KENGINE_EXPORT R7KELAsyncReports : public AsyncReportsBase
{
    Q_OBJECT
public:
    explicit R7KELAsyncReports(QObject *parent = nullptr);
    // Lets go of the fiscal-memory model it was given.
    ~R7KELAsyncReports() override;

    void setParams(const R7KELReportParams &params);
    // Takes ownership of the model (kinds 0, 1, 3, 4 and 10).
    void setFiscalMemory(R7fm *fiscalMemory);
    // The same for a model another thread loaded; the caller keeps no use of
    // it once the job starts (its last copy may go on either thread).
    void setFiscalMemory(std::shared_ptr<R7fm> fiscalMemory);
    void setDebugGraphics(bool debugGraphics);
    // A handle on the device's archive that is already open (R7CacheArchive::
    // reopen() of the main window's), so document printing skips reading the
    // directory of millions of entries again; without one it opens the
    // archive itself. Taken from the caller's thread here and by the job's
    // thread when it starts.
    void setArchive(std::unique_ptr<R7CacheArchive> archive);

    // Tests: the source of today's date for the text heading of a document
    // print; nullptr restores QDate::currentDate.
    static void setDateSource(QDate (*today)());

    void generate() override;
    QStringList &reportLines() override;
    const QStringList &headerLines() override;
    QString title() const override;
    QString subtitle() const override;
    QString place() const override;
    // The temporary file while a PDF is being written, else the target.
    QString fileName() const override;

signals:
    void enableAbort(bool enable);

public slots:
    void saveData();
    void processNextPart();

protected:
    QString completeOutput(const QString &result) override;

private:
    QString uniqueNumberLine() const;
    // Kinds 5 and 7; a text or CSV file is streamed into textOutput, the
    // rest of the lines are left for saveData. A failure text goes to result.
    int generateSaleLines(bool summaryOnly, QString &result);
    // Kinds 8 and 9; false for a kind it does not know. A failure of the
    // report gives reason, a failed text or CSV file result.
    bool generateJournalReport(int kind, int &code, QString &reason, QString &result);
    // Kind 9; a long register as text or CSV is streamed into textOutput,
    // opened at its first hand-over, so it fails as before when the archive
    // does not open.
    int generateRegister(QString &reason, QString &result);
    // Opens textOutput for a text or CSV file; false with the failure text.
    bool openTextOutput(QString &result);
    // After a streamed report: false with the failure text when a write of
    // it failed (textOutput is then dropped, with its part file).
    bool textOutputWritten(QString &result);
    // A page renderer with the header text's items; headerLines gets their
    // plain form.
    PDFRenderer *createTextRenderer(QStringList &headerLines);
    bool startDocumentPrinting();
    void appendTextHeader();
    void appendEndBlock();
    // Loads and draws the current document, or lists it as skipped.
    void printDocument(PDFRendererDocuments *pdf);
    void endDocumentPrinting(const QString &result);
    void documentsCleanup();

    struct Private;
    std::unique_ptr<Private> d;
};
