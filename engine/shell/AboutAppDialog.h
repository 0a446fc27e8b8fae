#pragma once

#include "r7kengine_export.h"

#include <QDialog>

namespace Ui {
class AboutAppDialog;
}

// "O aplikacji": the edition's logo and name, the launcher's product version,
// the firm line and the build texts. Reads everything from the application
// object (an R7KelApp must exist). Run it through
// R7UserPrompts::current().execDialog.
class R7KENGINE_EXPORT AboutAppDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutAppDialog(QWidget *parent);
    ~AboutAppDialog() override;

    // "2018", or "2018-" followed by a later year.
    static QString yearText(int year);

private slots:
    void on_m_exit_clicked();

private:
    Ui::AboutAppDialog *ui;
};
