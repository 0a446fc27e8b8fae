#pragma once

#include "R7UserPrompts.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

// Answers the engine's prompts from a script instead of the user. A test
// queues the answers it expects to be asked for; every prompt is recorded.
// A prompt nothing scripted gets the cancelling answer and is reported, and
// so is a scripted answer nothing asked for (takeFailures()).
class R7ScriptedPrompts : public R7UserPrompts
{
public:
    struct Record
    {
        enum Kind { Message, File, Dialog } kind = Message;
        QString title; // message title, chooser caption or dialog window title
        QString text;  // message text or chooser folder
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        int fileKind = -1; // R7UserPrompts::FileQuestion::Kind for File records
        QString filter;    // the chooser's file filter
        QString dialogClass, objectName;
        bool scripted = false;
    };

    R7ScriptedPrompts();
    ~R7ScriptedPrompts() override;

    // The next message box whose title and text contain the given parts is
    // answered with the button.
    void answerMessage(QMessageBox::StandardButton button, const QString &titleContains = {},
                       const QString &textContains = {});
    // The next file or folder chooser returns the path (empty: cancelled).
    void answerFile(const QString &path);
    // The next dialog run is shown non-modally and driven by the function, as
    // a user would: fill fields, click buttons by object name. Its result is
    // what the dialog holds afterwards.
    void answerDialog(std::function<void(QDialog &)> drive);
    // Runs the function as the next prompt of any kind comes, before it is
    // answered: what happens meanwhile outside the program (another process
    // taking a file), once the action has begun.
    void beforeNextPrompt(std::function<void()> action);

    // From now on the desktop opens no URL, as on a machine without the
    // application for it: openUrl still records it, and fails (until clear()).
    void refuseUrls();
    // From now on openUrl records the URL and hands it to the desktop as the
    // program does (the Qt implementation), until clear(): for a test that
    // puts an opener of its own on PATH.
    void passUrlsToDesktop();

    const QList<Record> &records() const;
    const QList<QUrl> &openedUrls() const;
    // Unscripted prompts and unused answers since the last call; clears them.
    QStringList takeFailures();
    // Drops records, opened URLs and unused answers (between test functions);
    // URLs open again.
    void clear();

    QMessageBox::StandardButton message(QWidget *parent, const Message &m) override;
    QString chooseFile(QWidget *parent, FileQuestion &q) override;
    // Answers like the desktop, after openUrl has returned.
    void openUrl(const QUrl &url, QObject *context, const Opened &done) override;
    int execDialog(QDialog &dialog) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
