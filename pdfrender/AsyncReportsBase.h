#pragma once

#include "r7pdfrender_export.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class PDFRendererBase;

// The base of every report job. A job lives on a worker thread of its own:
// generate() computes the content and, for PDF output, prepares a renderer,
// hands it over with setRenderer(), starts it and queues "nextPage". Each turn
// of the worker's event loop then paints one page, so an abort queued from the
// GUI thread is seen between two pages, and the waiting dialog gets one
// progress text per page. The loop ends with exactly one ready(): empty on
// success, else the reason; on abort or a failed write the partial file is
// removed.
//
// do_process() may be called from any thread and always runs on the job's
// own thread. abortReport() may be called from any thread (the main window
// connects it directly); everything else runs on the job's thread.
class R7PDFRENDER_EXPORT AsyncReportsBase : public QObject
{
    Q_OBJECT
public:
    explicit AsyncReportsBase(QObject *parent = nullptr);
    // Deletes a renderer still held (a job destroyed in the middle of paging).
    ~AsyncReportsBase() override;

    virtual void generate() = 0;
    // Body lines of a text report; the text renderer walks this list in place.
    virtual QStringList &reportLines() = 0;
    // Lines on top of every column but the first column of the first page.
    virtual const QStringList &headerLines() = 0;
    virtual QString title() const = 0;
    // The second header line; left out when blank.
    virtual QString subtitle() const = 0;
    virtual QString place() const = 0;
    virtual QString fileName() const = 0;

signals:
    void ready(QString message);
    void progress(QString message);

public slots:
    void do_process();
    void abortReport();

protected:
    PDFRendererBase *renderer() const;
    // Takes ownership and deletes the renderer held before; setRenderer(nullptr)
    // deletes the current one.
    void setRenderer(PDFRendererBase *renderer);
    // Index 1 to 12: the Polish month names in the genitive; index 0 empty.
    const QStringList &monthNames() const { return m_monthNames; }
    bool isAborted() const { return m_aborted.load(); }
    // The last word on the job's result: called by the page loop right before
    // it emits ready(), after the renderer finished and any partial file was
    // removed, and ready() carries what it returns. A job that writes through
    // a temporary file commits or discards it here.
    virtual QString completeOutput(const QString &result) { return result; }

private slots:
    void nextPage();

private:
    // Deletes the renderer, then removes its file (in that order: the file
    // must be closed first).
    void dropOutput();

    QStringList m_monthNames;
    std::unique_ptr<PDFRendererBase> m_renderer;
    std::atomic<bool> m_aborted{false};
};
