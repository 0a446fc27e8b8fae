// The main window's "Ustawienia" action, apart from the window's other code.
#include "MainWindow.h"

#include "R7UserPrompts.h"
#include "SettingsDialog.h"

void MainWindow::on_actionUstawienia_triggered()
{
    auto *dialog = new SettingsDialog(this);
    if (dialog->loadFromSettings())
        R7UserPrompts::current().execDialog(*dialog);
    dialog->deleteLater();
}
