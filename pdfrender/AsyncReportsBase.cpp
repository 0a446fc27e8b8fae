#include "AsyncReportsBase.h"

#include "MonthNames.h"
#include "PDFRendererBase.h"
#include "R7Log.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

AsyncReportsBase::AsyncReportsBase(QObject *parent)
    : QObject(parent)
    , m_monthNames(genitiveMonthNames())
{
}

AsyncReportsBase::~AsyncReportsBase() = default;

PDFRendererBase *AsyncReportsBase::renderer() const
{
    return m_renderer.get();
}

void AsyncReportsBase::setRenderer(PDFRendererBase *renderer)
{
    if (renderer != m_renderer.get())
        m_renderer.reset(renderer);
}

void AsyncReportsBase::do_process()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "do_process", Qt::QueuedConnection);
        return;
    }
    m_aborted = false;
    generate();
}

void AsyncReportsBase::abortReport()
{
    m_aborted = true;
}

void AsyncReportsBase::dropOutput()
{
    const QString name = fileName();
    setRenderer(nullptr);
    // Only the regular file this job wrote: a device node named by mistake
    // (the job may run as root) is never removed.
    if (QFileInfo(name).isFile() && !QFile::remove(name))
        R7LOG(-10) << "Cannot remove the partial PDF " << name;
}

void AsyncReportsBase::nextPage()
{
    if (!m_renderer) {
        emit ready(completeOutput(QStringLiteral("Błąd renderowania PDF. Brak danych?")));
        return;
    }
    if (m_aborted) {
        dropOutput();
        emit ready(completeOutput(QStringLiteral("Generowanie dokumentu przerwane przez użytkownika.")));
        return;
    }
    if (m_renderer->emitPage(false)) {
        emit progress(QStringLiteral("Tworzenie strony: %1 (%2 %)")
                          .arg(QString::number(m_renderer->getPageNum() + 1),
                               QString::number(qMax(0.0, m_renderer->perc() - 0.1), 'f', 1)));
        QMetaObject::invokeMethod(this, "nextPage", Qt::QueuedConnection);
        return;
    }
    // The file is closed here, not by the destructor, so a write that failed
    // (a full disk) is reported instead of a truncated file announced as done.
    if (!m_renderer->finish()) {
        const QString error = m_renderer->lastError();
        dropOutput();
        emit ready(completeOutput(error));
        return;
    }
    setRenderer(nullptr);
    emit ready(completeOutput(QString()));
}
