#pragma once

#include "r7pdfrender_export.h"

#include "AsyncReportsHelper.h"
#include "PDFOutput.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class AsyncReportsBase;

// The page renderer of one report job: opens the PDF (A4, 15 mm margins),
// builds the page scene with header and footer, and keeps the page number,
// the completion percentage and the last error. Its two kinds lay out text
// reports and document print-outs, one page per emitPage().
//
// Lives on the report's worker thread; owned by the job (AsyncReportsBase),
// which deletes it when paging ends. Destroying it closes the PDF; finish()
// closes it earlier and says whether every byte reached the disk. Not
// copyable: it owns the file and the scene.
class R7PDFRENDER_EXPORT PDFRendererBase
{
public:
    using Clock = std::function<QDateTime()>;

    explicit PDFRendererBase(AsyncReportsBase *report);
    virtual ~PDFRendererBase();
    PDFRendererBase(const PDFRendererBase &) = delete;
    PDFRendererBase &operator=(const PDFRendererBase &) = delete;

    // Opens the report's fileName() and sets up page, scene, header and footer;
    // false with lastError() "Nie można zapisać pliku PDF: <path>" when the
    // file cannot be opened (then nothing else is set up).
    bool prepare();
    double perc() const { return m_perc; }
    // Lays out and paints one page; true while pages follow. The argument says
    // the caller has nothing more to add.
    virtual bool emitPage(bool final);
    virtual void startReport();
    // Closes the PDF; false when a write failed (full disk, vanished share),
    // with lastError() "Nie można zapisać pliku PDF: <path>".
    virtual bool finish();

    AsyncReportsHelper &getHlp() { return m_hlp; }
    const AsyncReportsHelper &getHlp() const { return m_hlp; }
    int getPageNum() const { return m_pageNum; }
    QString lastError() const { return m_lastError; }

    // The source of "now" for the date line; QDateTime::currentDateTime unless set.
    void setClock(Clock now) { m_now = std::move(now); }

protected:
    AsyncReportsBase *report() const { return m_report; }
    PDFOutput &output() { return m_output; }
    const QStringList &monthNames() const { return m_monthNames; }
    void setPerc(double perc) { m_perc = perc; }
    void setPageNum(int n) { m_pageNum = n; }
    // Column separators, then the scene painted onto the current PDF page.
    void paintPage();
    // A new PDF page with no content items, numbered one higher.
    void startNextPage();

private:
    QStringList m_monthNames;
    AsyncReportsBase *m_report;
    AsyncReportsHelper m_hlp;
    PDFOutput m_output;
    QString m_lastError;
    int m_pageNum = 1;
    double m_perc = 0;
    Clock m_now;
};
