/*
 * Records each prompt of the engine and answers it from queues a test filled beforehand, with
 * separate queues for message boxes, file choosers and dialogs. Apart from openUrl, a prompt first
 * runs the pending one-shot action, then looks for an answer and hands its record to Private::add,
 * which notes a failure when there was none. takeFailures() reports those failures with the
 * leftover answers and empties the queues; records and URLs stay until clear(). Nothing here is
 * locked, so one thread must do it all.
 */
#include "R7ScriptedPrompts.h"

#include <QCoreApplication>
#include <QDialog>

#include <utility>

namespace {

// What a user gets by pressing Escape: Cancel, else No, else the one
// rejecting button, else the only button.
QMessageBox::StandardButton cancellingButton(QMessageBox::StandardButtons buttons)
{
    // The order decides when several are offered: Yes, No and Cancel give Cancel, while Yes and No
    // give No.
    for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Close,
                                          QMessageBox::Abort}) {
        if (buttons.testFlag(b))
            return b;
    }
    // Each standard button is one bit, so the shift tries them one by one. Equality holds only for
    // a set of exactly one button: Ok alone gives Ok, but Ok with Save matches nothing and ends as
    // NoButton.
    for (int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons == QMessageBox::StandardButtons(bit))
            return QMessageBox::StandardButton(bit);
    }
    return QMessageBox::NoButton;
}

QString describe(const R7ScriptedPrompts::Record &r)
{
    switch (r.kind) {
    case R7ScriptedPrompts::Record::Message:
        return QStringLiteral("message box \"%1\": %2").arg(r.title, r.text);
    case R7ScriptedPrompts::Record::File:
        return QStringLiteral("file chooser \"%1\" in %2").arg(r.title, r.text);
    case R7ScriptedPrompts::Record::Dialog:
        return QStringLiteral("dialog %1 \"%2\" (%3)").arg(r.dialogClass, r.objectName, r.title);
    }
    return QString();
}

struct MessageAnswer
{
    QMessageBox::StandardButton button;
    QString titleContains, textContains;
};

} // namespace

struct R7ScriptedPrompts::Private
{
    QList<MessageAnswer> messages;
    QStringList files;
    QList<std::function<void(QDialog &)>> dialogs;
    std::function<void()> beforePrompt;
    QList<Record> records;
    QList<QUrl> urls;
    bool urlsRefused = false;
    bool urlsToDesktop = false;
    QStringList failures;

    void runBeforePrompt()
    {
        // The slot is emptied before the action runs, so an action that itself raises a prompt
        // does not start itself again, and it may set a new action for a later prompt.
        if (const std::function<void()> action = std::exchange(beforePrompt, nullptr))
            action();
    }

    void add(Record r, bool scripted)
    {
        r.scripted = scripted;
        if (!scripted)
            failures << QStringLiteral("unscripted prompt, cancelled: ") + describe(r);
        records << r;
    }
};

R7ScriptedPrompts::R7ScriptedPrompts()
    : d(std::make_unique<Private>())
{
}

R7ScriptedPrompts::~R7ScriptedPrompts() = default;

void R7ScriptedPrompts::answerMessage(QMessageBox::StandardButton button, const QString &titleContains,
                                      const QString &textContains)
{
    d->messages.append({button, titleContains, textContains});
}

void R7ScriptedPrompts::answerFile(const QString &path)
{
    d->files.append(path);
}

void R7ScriptedPrompts::answerDialog(std::function<void(QDialog &)> drive)
{
    d->dialogs.append(std::move(drive));
}

void R7ScriptedPrompts::beforeNextPrompt(std::function<void()> action)
{
    d->beforePrompt = std::move(action);
}

const QList<R7ScriptedPrompts::Record> &R7ScriptedPrompts::records() const
{
    return d->records;
}

const QList<QUrl> &R7ScriptedPrompts::openedUrls() const
{
    return d->urls;
}

QStringList R7ScriptedPrompts::takeFailures()
{
    QStringList found = d->failures;
    for (const MessageAnswer &a : qAsConst(d->messages))
        found << QStringLiteral("scripted answer not used: button %1 for a message box (title ~ \"%2\", text ~ \"%3\")")
                     .arg(int(a.button))
                     .arg(a.titleContains, a.textContains);
    for (const QString &path : qAsConst(d->files))
        found << QStringLiteral("scripted answer not used: file \"%1\"").arg(path);
    if (!d->dialogs.isEmpty())
        found << QStringLiteral("scripted answer not used: %1 dialog run(s)").arg(d->dialogs.size());
    if (d->beforePrompt)
        found << QStringLiteral("scripted action before a prompt not used");
    // Dropped along with the answers, so that nothing left over fires in the next test function.
    d->beforePrompt = nullptr;
    d->failures.clear();
    d->messages.clear();
    d->files.clear();
    d->dialogs.clear();
    return found;
}

void R7ScriptedPrompts::clear()
{
    // Called only to empty the queues; its reports are lost here, so a caller that wants them must
    // take them first.
    takeFailures();
    d->records.clear();
    d->urls.clear();
    d->urlsRefused = false;
    d->urlsToDesktop = false;
}

void R7ScriptedPrompts::refuseUrls()
{
    d->urlsRefused = true;
}

QMessageBox::StandardButton R7ScriptedPrompts::message(QWidget *, const Message &m)
{
    d->runBeforePrompt();
    Record r;
    r.kind = Record::Message;
    r.title = m.title;
    r.text = m.text;
    r.icon = m.icon;
    r.buttons = m.buttons;
    r.defaultButton = m.defaultButton;
    // The first fitting answer wins, not simply the oldest. An empty part fits any text. With Yes
    // queued for the title "Save" and then No for any title, a box titled "Open" gets No, and Yes
    // stays queued for later.
    for (int i = 0; i < d->messages.size(); ++i) {
        const MessageAnswer &a = d->messages.at(i);
        if (m.title.contains(a.titleContains) && m.text.contains(a.textContains)) {
            // Copied before removeAt, because a refers to the entry being removed.
            const QMessageBox::StandardButton button = a.button;
            d->messages.removeAt(i);
            d->add(r, true);
            return button;
        }
    }
    d->add(r, false);
    return cancellingButton(m.buttons);
}

QString R7ScriptedPrompts::chooseFile(QWidget *, FileQuestion &q)
{
    d->runBeforePrompt();
    Record r;
    r.kind = Record::File;
    r.title = q.caption;
    r.text = q.dir;
    r.fileKind = q.kind;
    r.filter = q.filter;
    // Choosers are answered strictly in queue order, whatever their caption or kind. A queued
    // empty path also returns an empty string, but counts as scripted and leaves no failure.
    if (d->files.isEmpty()) {
        d->add(r, false);
        return QString();
    }
    d->add(r, true);
    return d->files.takeFirst();
}

void R7ScriptedPrompts::passUrlsToDesktop()
{
    d->urlsToDesktop = true;
}

void R7ScriptedPrompts::openUrl(const QUrl &url, QObject *context, const Opened &done)
{
    d->urls << url;
    if (d->urlsToDesktop) {
        // The Qt implementation is the one current while none is installed.
        R7UserPrompts *scripted = R7UserPrompts::install(nullptr);
        R7UserPrompts &desktop = R7UserPrompts::current();
        // The script goes back in place before the URL is handed on, so prompts raised while it is
        // being opened still arrive here.
        R7UserPrompts::install(scripted);
        desktop.openUrl(url, context, done);
        return;
    }
    const bool opened = !d->urlsRefused;
    // Queued, so the test must let the event loop run before done is called. If the context dies
    // first, Qt drops the call.
    if (done)
        QMetaObject::invokeMethod(context ? context : qApp, [done, opened] { done(opened); }, Qt::QueuedConnection);
}

int R7ScriptedPrompts::execDialog(QDialog &dialog)
{
    d->runBeforePrompt();
    Record r;
    r.kind = Record::Dialog;
    r.title = dialog.windowTitle();
    r.dialogClass = QString::fromLatin1(dialog.metaObject()->className());
    r.objectName = dialog.objectName();
    // QDialog::exec starts every run from result 0 too.
    dialog.setResult(0);
    // Without a script the dialog is never shown, so a test cannot hang on it.
    if (d->dialogs.isEmpty()) {
        d->add(r, false);
        dialog.setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    // Recorded and taken off the queue before the drive runs: a dialog opened from inside it is
    // recorded after this one and takes the next function, not the same one again.
    d->add(r, true);
    const std::function<void(QDialog &)> drive = d->dialogs.takeFirst();
    dialog.show();
    QCoreApplication::sendPostedEvents();
    drive(dialog);
    dialog.hide();
    // The drive has to accept the dialog, directly or through a button; otherwise the 0 set above
    // remains, which equals Rejected.
    return dialog.result();
}
