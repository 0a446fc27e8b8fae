#pragma once

#include "R7DeviceDescription.h"
#include "R7KELReportParams.h"
#include "r7kengine_export.h"

#include <QDialog>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QGraphicsScene;
class R7KELArchiveTracker;
class R7Settings;
class R7KELDocumentRenderer;

namespace Ui {
class DocumentViewDialog;
}

// Gives the document at a row of the list the viewer was opened from: selects
// the row there and fills (date text, archive entry path) and the record index
// to mark. False when owner is not the list's window or the row is not there.
using DocumentNeighbourFn = bool (*)(int row, QObject *owner, QPair<QString, QString> *entry, int *recordIndex);

// What the main window hands the viewer when a list row is activated.
struct R7KENGINE_EXPORT DocumentViewRequest
{
    QString fontName;
    QString date;         // the first document's date text as the list shows it
    QString path;         // the first document's entry in the cache archive
    QString deviceFolder;
    R7DeviceDescription device;
    bool textMode = false;
    int index = 0;        // the activated row
    int count = 0;        // rows of the list
    QSet<int> records;    // record indexes to mark in the first document
    R7KELArchiveTracker *tracker = nullptr; // not owned; holds the open archive
    DocumentNeighbourFn neighbour = nullptr;
    QObject *owner = nullptr;
};

// Shows one stored document as printed (graphics page) or as its plain text
// lines, and steps to the previous or next row of the list it came from.
// Modal; runs through the prompt seam. One renderer and one scene serve every
// document the viewer shows. Its size and position live in the settings the
// caller hands in (in memory; not owned, may be null) and are reused by the
// next viewer.
class R7KENGINE_EXPORT DocumentViewDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DocumentViewDialog(QWidget *parent, R7Settings *settings = nullptr);
    ~DocumentViewDialog() override;

    // Renders the request's document; shows and runs the dialog when that
    // worked. False when the first render failed (a warning was shown and the
    // dialog never appeared).
    bool open(DocumentViewRequest *request);
    // An overload beside QDialog's own open(), not a replacement for it.
    using QDialog::open;

public slots:
    void accept() override;
    void reject() override;
    void on_m_closeButton_clicked();
    void on_m_sourceBtn_toggled(bool checked);
    void on_m_prev_clicked();
    void on_m_next_clicked();
    void ensurePos();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool render();
    void step(int delta);
    void updateButtons();
    void storeGeometry();

    Ui::DocumentViewDialog *ui;
    R7Settings *m_settings = nullptr;
    R7KELReportParams m_params;
    QStringList m_lines;
    int m_index = 0;
    int m_count = 0;
    DocumentNeighbourFn m_neighbour = nullptr;
    QObject *m_owner = nullptr;
    bool m_firstRender = true;
    std::unique_ptr<R7KELDocumentRenderer> m_renderer;
    QGraphicsScene *m_scene = nullptr;
};
