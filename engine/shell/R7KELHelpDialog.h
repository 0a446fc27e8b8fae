#pragma once

#include "r7kengine_export.h"

#include <QDialog>

#include <memory>

namespace Ui {
class R7KELHelpDialog;
}

// Shows a help page of the application's resources ("qrc:/help/...") with
// the page's title as window title. Links within the resources open in the
// dialog; any other link goes to the desktop through the prompt seam. The
// caller creates it and deletes it after showPage. GUI thread only.
class R7KENGINE_EXPORT R7KELHelpDialog : public QDialog
{
    Q_OBJECT
public:
    explicit R7KELHelpDialog(QWidget *parent = nullptr);
    ~R7KELHelpDialog() override;

    // Loads the page and runs the dialog modally.
    void showPage(const QString &url);

private slots:
    void on_m_close_clicked();

private:
    void followLink(const QUrl &url);

    struct Private;
    std::unique_ptr<Private> d;
};
