#pragma once

#include "AsyncReportsBase.h"
#include "PDFRendererBase.h"
#include "QGraphicsImageItem.h"

#include <QDateTime>
#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <QTransform>
#include <QVector>

#include <functional>
#include <memory>

// A report job whose generate() runs a script on the worker thread: the
// script builds a renderer as the reports of the application do, and hands it
// to the real page loop with startPaging().
class ScriptedReport : public AsyncReportsBase
{
    Q_OBJECT
public:
    using Script = std::function<void(ScriptedReport &)>;

    ScriptedReport(const QString &fileName, Script script);

    void generate() override { m_script(*this); }
    QStringList &reportLines() override { return lines; }
    const QStringList &headerLines() override { return header; }
    QString title() const override { return QStringLiteral("Raport testowy"); }
    QString subtitle() const override { return QStringLiteral("Podtytuł raportu"); }
    QString place() const override { return QStringLiteral("Warszawa"); }
    QString fileName() const override { return m_fileName; }

    // Prepares the renderer (pinned clock); on failure ready() carries the
    // error and the renderer is deleted. Returns the prepared renderer or null.
    template <typename Renderer>
    Renderer *prepared(Renderer *renderer)
    {
        renderer->setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(12, 0)); });
        if (renderer->prepare())
            return renderer;
        fail(renderer->lastError());
        delete renderer;
        return nullptr;
    }
    // Hands the renderer over and lets the page loop run.
    void startPaging(PDFRendererBase *renderer);
    void fail(const QString &error) { emit ready(error); }

    QStringList lines;
    QStringList header;

private:
    QString m_fileName;
    Script m_script;
};

// An image item that notes where it was painted: exact placement is checked
// in the scene, since glyph boxes in the PDF carry each font's ascent and the
// text documents' margins. Still type 65536, measured like any image.
struct PaintRecord
{
    QString tag;
    QPointF scenePos;
    QSizeF size; // scaled bounding size
    int page = 0;
};
using PaintLog = std::shared_ptr<QVector<PaintRecord>>;

class RecordingImageItem : public QGraphicsImageItem
{
public:
    RecordingImageItem(const QImage &image, const QString &tag, PaintLog log, std::function<int()> page = {});
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QString m_tag;
    PaintLog m_log;
    std::function<int()> m_page;
};

// A plain image of the given size (scene units at scale 1), filled grey.
QImage filledImage(int width, int height);

// A file in the build's artefact folder (made on demand), for a human look:
// "pdfrender" in the folder CTest names in R7_ARTEFACT_DIR. A test that
// writes one checks for the variable first (R7_REQUIRE_ENVIRONMENT).
QString reportArtefactPath(const QString &name);
