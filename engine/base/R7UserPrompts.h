#pragma once

#include "r7kengine_export.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QObject;
class QUrl;
class QWidget;

// The one way the engine asks the user something: message boxes, file and
// folder choosers, modal dialog runs and links opened in the desktop's
// applications. Production code gets the Qt implementation; a test installs
// scripted answers instead, so no prompt can block a test or slip past it.
//
// GUI thread only. install() does not take ownership; the installed object
// must outlive its installation.
class R7KENGINE_EXPORT R7UserPrompts
{
public:
    struct Message // one message box
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title, text;
        Qt::TextFormat format = Qt::AutoText; // Qt::RichText only with outside text escaped (toHtmlEscaped)
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };
    struct FileQuestion // one file or folder chooser
    {
        enum Kind { OpenFile, SaveFile, ExistingDirectory } kind = OpenFile;
        QString caption, dir, filter, selectedFilter; // selectedFilter: in and out
        QFileDialog::Options options;
    };

    // Set on every dialog and box the Qt implementation runs, so a test guard
    // can tell them from standard dialogs shown past the seam.
    static constexpr const char *throughSeamProperty = "r7ThroughPromptSeam";

    R7UserPrompts() = default;
    R7UserPrompts(const R7UserPrompts &) = delete;
    R7UserPrompts &operator=(const R7UserPrompts &) = delete;
    virtual ~R7UserPrompts();

    virtual QMessageBox::StandardButton message(QWidget *parent, const Message &m) = 0;
    virtual QString chooseFile(QWidget *parent, FileQuestion &q) = 0; // empty: cancelled
    // Opens the link in the desktop's application and returns at once: the
    // GUI thread never waits for the desktop. done, when set, learns later,
    // in the GUI thread and only while context lives, whether something
    // opened it: false when no opener could start, and when the opener ran
    // and opened nothing (xdg-open with no application for a file's type).
    using Opened = std::function<void(bool opened)>;
    virtual void openUrl(const QUrl &url, QObject *context, const Opened &done) = 0; // QDesktopServices' job
    virtual int execDialog(QDialog &dialog) = 0;                       // QDialog::exec's job

    static R7UserPrompts &current();                 // the Qt implementation unless one is installed
    static R7UserPrompts *install(R7UserPrompts *p); // returns the previous one; nullptr restores Qt's

    // Short forms with QMessageBox's and QFileDialog's argument order.
    static QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes
                                                    | QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static void information(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text);
    static void critical(QWidget *parent, const QString &title, const QString &text);
    // Opens a local file or folder through openUrl. When nothing opened it,
    // the failure goes to the log and the user is warned ("Ostrzeżenie")
    // with failureText, over parent while it lives.
    static void openLocalPath(QWidget *parent, const QString &path, const QString &failureText);

    static QString getOpenFileName(QWidget *parent = nullptr, const QString &caption = QString(),
                                   const QString &dir = QString(), const QString &filter = QString(),
                                   QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());
    static QString getSaveFileName(QWidget *parent = nullptr, const QString &caption = QString(),
                                   const QString &dir = QString(), const QString &filter = QString(),
                                   QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = QFileDialog::Options());
    static QString getExistingDirectory(QWidget *parent = nullptr, const QString &caption = QString(),
                                        const QString &dir = QString(),
                                        QFileDialog::Options options = QFileDialog::ShowDirsOnly);
};
