#pragma once

#include "r7kengine_export.h"

#include <QMainWindow>

class QAction;

namespace Ui {
class MainWindow;
}

// The application's one top-level window: the device list with the documents
// list, and the sale-analysis page, all from the form "MainWindow.ui". Code
// and tests outside this class reach widgets and actions by object name; the
// form binds this class's slots by name (on_<object>_<signal>).
//
// GUI thread.
class R7KENGINE_EXPORT MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

private slots:
    // Bound by name and deliberately empty: the filter button's menu signal
    // and the status combo need no reaction of their own.
    void on_m_filter_triggered(QAction *action);
    void on_m_docStatus_currentIndexChanged(int index);
    void on_actionUstawienia_triggered(); // MainWindowSettings.cpp

private:
    Ui::MainWindow *ui;
};
