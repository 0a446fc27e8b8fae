/*
 * Sends message boxes, file choosers, modal dialogs and links to one replaceable object, with Qt's
 * own implementation as the fallback. The static short forms pack their arguments into a Message
 * or FileQuestion, look up the object in use through current() at the time of the call, and pass
 * the struct to its virtual method. The installed pointer is shared by all of them without a lock,
 * so the code depends on staying in the GUI thread. In the Qt implementation boxes and choosers
 * block until answered, while opening a link returns at once and reports through a callback.
 */
#include "R7UserPrompts.h"

#include "R7Log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

namespace {

class QtPrompts final : public R7UserPrompts
{
public:
    QMessageBox::StandardButton message(QWidget *parent, const Message &m) override
    {
        QMessageBox box(m.icon, m.title, m.text, m.buttons, parent);
        box.setTextFormat(m.format);
        // With no default given, the choice is left to QMessageBox.
        if (m.defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(m.defaultButton);
        // Set before exec(), which runs its own event loop: a guard looking at the box while it is
        // shown must already find the mark.
        box.setProperty(throughSeamProperty, true);
        const int answer = box.exec();
        // A negative result matches no button, so it is turned into NoButton instead of being cast
        // to a value the enum does not have.
        return answer < 0 ? QMessageBox::NoButton : QMessageBox::StandardButton(answer);
    }

    QString chooseFile(QWidget *parent, FileQuestion &q) override
    {
        switch (q.kind) {
        case FileQuestion::OpenFile:
            // The dialog writes the filter the user picked into q itself; chooseWith() reads it
            // from there afterwards.
            return QFileDialog::getOpenFileName(parent, q.caption, q.dir, q.filter, &q.selectedFilter, q.options);
        case FileQuestion::SaveFile:
            return QFileDialog::getSaveFileName(parent, q.caption, q.dir, q.filter, &q.selectedFilter, q.options);
        case FileQuestion::ExistingDirectory:
            // A folder chooser has no filters, so q.selectedFilter stays as the caller set it.
            return QFileDialog::getExistingDirectory(parent, q.caption, q.dir, q.options);
        }
        return QString();
    }

    void openUrl(const QUrl &url, QObject *context, const Opened &done) override
    {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // QDesktopServices hands a local file to xdg-open and calls it opened
        // as soon as xdg-open has started, also when xdg-open then finds no
        // application for it. Run the same opener here and read its answer.
        if (url.isLocalFile()) {
            // Empty when xdg-open is not on the PATH; the link then falls through to
            // QDesktopServices below.
            const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
            if (!opener.isEmpty()) {
                runOpener(opener, url.toLocalFile(), context, done);
                return;
            }
        }
#endif
        const bool opened = QDesktopServices::openUrl(url);
        // Queued although the result is already known, so that done runs only after openUrl() has
        // returned. Qt drops the call if the context object is destroyed first.
        if (done)
            QMetaObject::invokeMethod(context ? context : qApp, [done, opened] { done(opened); }, Qt::QueuedConnection);
    }

    int execDialog(QDialog &dialog) override
    {
        dialog.setProperty(throughSeamProperty, true);
        return dialog.exec();
    }

private:
    // The opener's exit status is its answer. For some types xdg-open runs
    // the application in the foreground and answers only once that is
    // closed. The process object goes when the opener ends; one still
    // running when the program ends is left running, as QDesktopServices
    // leaves it.
    static void runOpener(const QString &opener, const QString &path, QObject *context, const Opened &done)
    {
        // Has no parent and outlives this call. One of the two handlers below releases it:
        // finished for an opener that ran, FailedToStart for one that never did.
        auto *process = new QProcess;
        // Forwarding lets the opener's output through to the program's own streams instead of
        // collecting it in a buffer that nothing here reads.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        // This overload carries the exit status too, which must be checked: after a crash the exit
        // code alone says nothing reliable.
        const auto finished = qOverload<int, QProcess::ExitStatus>(&QProcess::finished);
        QObject::connect(process, finished, process, [process, path](int code, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit || code != 0)
                R7LOG(-10) << "The desktop's opener ended with " << code << " for " << path;
            // Deferred because the process is still emitting this signal, and the handler that
            // calls done is connected to it later and runs after this one.
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, path](QProcess::ProcessError error) {
            // A crash also raises errorOccurred but is followed by finished, which logs and cleans
            // up. Only a failed start has no finished signal and must be dealt with here.
            if (error != QProcess::FailedToStart)
                return;
            R7LOG(-10) << "The desktop's opener did not start for " << path << ": " << process->errorString();
            process->deleteLater();
        });
        if (done) {
            // The receiver is the context of the done handlers only, so they vanish with it.
            // Logging and cleanup hang on the process and still happen then.
            QObject *receiver = context ? context : qApp;
            QObject::connect(process, finished, receiver, [done](int code, QProcess::ExitStatus status) {
                done(status == QProcess::NormalExit && code == 0);
            });
            QObject::connect(process, &QProcess::errorOccurred, receiver, [done](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    done(false);
            });
        }
        // Started only after every connection is made, so that an early failure is not missed. The
        // path is one list element, so spaces in it do not split it.
        process->start(opener, { path });
    }
};

QtPrompts &qtPrompts()
{
    static QtPrompts prompts;
    return prompts;
}

R7UserPrompts *g_installed = nullptr; // GUI thread only, like every use of the seam

// Leaves the format at Qt::AutoText, so Qt judges from the text whether it is rich text. A caller
// that needs a fixed format fills a Message and calls message() itself.
QMessageBox::StandardButton showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                        const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    R7UserPrompts::Message m;
    m.icon = icon;
    m.title = title;
    m.text = text;
    m.buttons = buttons;
    m.defaultButton = defaultButton;
    return R7UserPrompts::current().message(parent, m);
}

QString chooseWith(QWidget *parent, R7UserPrompts::FileQuestion::Kind kind, const QString &caption,
                   const QString &dir, const QString &filter, QString *selectedFilter, QFileDialog::Options options)
{
    R7UserPrompts::FileQuestion q;
    q.kind = kind;
    q.caption = caption;
    q.dir = dir;
    q.filter = filter;
    if (selectedFilter)
        q.selectedFilter = *selectedFilter;
    q.options = options;
    const QString chosen = R7UserPrompts::current().chooseFile(parent, q);
    // Copied back after a cancelled choice too; a caller that passed nullptr does not learn the
    // filter.
    if (selectedFilter)
        *selectedFilter = q.selectedFilter;
    return chosen;
}

} // namespace

R7UserPrompts::~R7UserPrompts() = default;

R7UserPrompts &R7UserPrompts::current()
{
    // Looked up anew for each prompt, so an install() takes effect from the next one.
    return g_installed ? *g_installed : qtPrompts();
}

R7UserPrompts *R7UserPrompts::install(R7UserPrompts *p)
{
    R7UserPrompts *previous = g_installed;
    g_installed = p;
    // Null when Qt's implementation was in use. Passing the result back to install() restores the
    // earlier state in either case, so installations can be nested.
    return previous;
}

QMessageBox::StandardButton R7UserPrompts::question(QWidget *parent, const QString &title, const QString &text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    return showMessage(parent, QMessageBox::Question, title, text, buttons, defaultButton);
}

void R7UserPrompts::information(QWidget *parent, const QString &title, const QString &text)
{
    showMessage(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void R7UserPrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    showMessage(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void R7UserPrompts::critical(QWidget *parent, const QString &title, const QString &text)
{
    showMessage(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void R7UserPrompts::openLocalPath(QWidget *parent, const QString &path, const QString &failureText)
{
    // The callback captures parent as a raw pointer, which holds only because parent is also the
    // context: once it is destroyed, the callback must not run. Without a parent, qApp keeps the
    // warning possible.
    QObject *context = parent ? static_cast<QObject *>(parent) : qApp;
    current().openUrl(QUrl::fromLocalFile(path), context, [parent, path, failureText](bool opened) {
        if (opened)
            return;
        R7LOG(-10) << "Nothing opened " << QDir::toNativeSeparators(path);
        warning(parent, QStringLiteral("Ostrzeżenie"), failureText);
    });
}

QString R7UserPrompts::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter, QString *selectedFilter, QFileDialog::Options options)
{
    return chooseWith(parent, FileQuestion::OpenFile, caption, dir, filter, selectedFilter, options);
}

QString R7UserPrompts::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter, QString *selectedFilter, QFileDialog::Options options)
{
    return chooseWith(parent, FileQuestion::SaveFile, caption, dir, filter, selectedFilter, options);
}

QString R7UserPrompts::getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir,
                                            QFileDialog::Options options)
{
    return chooseWith(parent, FileQuestion::ExistingDirectory, caption, dir, QString(), nullptr, options);
}
