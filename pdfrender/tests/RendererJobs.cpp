/*
 * Runs a test's script as the generate() of a report job, passes the renderer it builds on to the
 * page loop, and logs where image items are painted.
 */
#include "RendererJobs.h"

#include <QDir>

ScriptedReport::ScriptedReport(const QString &fileName, Script script)
    : m_fileName(fileName)
    , m_script(std::move(script))
{
}

void ScriptedReport::startPaging(PDFRendererBase *renderer)
{
    setRenderer(renderer);
    // Queued, so the first page turn comes only after the script has returned to the event loop.
    QMetaObject::invokeMethod(this, "nextPage", Qt::QueuedConnection);
}

RecordingImageItem::RecordingImageItem(const QImage &image, const QString &tag, PaintLog log,
                                       std::function<int()> page)
    : QGraphicsImageItem(image)
    , m_tag(tag)
    , m_log(std::move(log))
    , m_page(std::move(page))
{
}

void RecordingImageItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    // An image 200 wide at scale 0.5 is logged as 100 wide; without a page callback the page is 0.
    m_log->append(PaintRecord{m_tag, scenePos(), boundingRect().size() * scale(), m_page ? m_page() : 0});
    QGraphicsImageItem::paint(painter, option, widget);
}

QImage filledImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x60, 0x60, 0x60));
    return image;
}

QString reportArtefactPath(const QString &name)
{
    const QString folder = qEnvironmentVariable("R7_ARTEFACT_DIR") + QStringLiteral("/pdfrender");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}
