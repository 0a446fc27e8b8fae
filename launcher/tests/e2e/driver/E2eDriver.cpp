/*
 * Plays a scripted user inside the running program: a JSON list of steps, each a list of
 * operations, is polled from a timer in the application's own event loop. Each poll runs the
 * current operation, which answers Done to move on or Wait to be asked again at the next tick.
 * Most input to the program is handed to the event loop through defer(), so that a dialog opened
 * by a click does not hold up the polling. The operations share the main window, the dialog being
 * worked in, and the values and messages collected for the report. Step results are written out as
 * each step ends, while a failure writes the report and ends the process with exit code 3.
 */
#include "E2eDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

#include <cstdio>
#include <cstdlib>

namespace {

// Pace of the polling: an operation that answered Wait is tried again after this many
// milliseconds.
constexpr int kTickMs = 40;
// Applies to a step whose timeout_s is missing or not a whole number.
constexpr int kDefaultStepSeconds = 60;
// How long a file chooser may stay open after its name was typed and accepted
// before the name goes in again.
constexpr int kRetypeMs = 2000;
// How long a row count must stay unchanged before wait_rows believes it, unless the operation
// gives its own stable_ms.
constexpr int kDefaultStableMs = 1500;
// Waiting for the main window is part of the first step's bound; before the
// steps file is read this one applies.
constexpr int kMainWindowSeconds = 120;

// A name outside the table gives NoButton. A message box has no such button, so opMessage then
// fails with the name from the steps file instead of pressing something else.
QMessageBox::StandardButton buttonNamed(const QString &name)
{
    static const QMap<QString, QMessageBox::StandardButton> buttons{
        {QStringLiteral("Yes"), QMessageBox::Yes}, {QStringLiteral("No"), QMessageBox::No},
        {QStringLiteral("Ok"), QMessageBox::Ok},   {QStringLiteral("Cancel"), QMessageBox::Cancel},
        {QStringLiteral("Close"), QMessageBox::Close}};
    return buttons.value(name, QMessageBox::NoButton);
}

// Text as typed on a keyboard: one key press and release per character, with
// the character as the event's text (QTest's key clicks take Latin-1 only).
void typeInto(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // For Latin letters and digits the upper-case code equals Qt's key code: 'a' becomes 0x41,
        // which is Qt::Key_A. Other characters, such as '/', go out with key 0 and are inserted
        // through the event's text alone.
        const int key = c.isLetterOrNumber() ? c.toUpper().unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        // sendEvent delivers before it returns, so the events may live on the stack and the
        // characters arrive in their order.
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Gives the text a user would read on the widget, chosen by its type. Text editors give their
// plain text without formatting; a type not handled here falls back to the window title, which is
// normally empty for a child widget.
QString widgetText(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentText();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        return plain->toPlainText();
    if (auto *rich = qobject_cast<QTextEdit *>(w))
        return rich->toPlainText();
    return w->windowTitle();
}

// The menus from the menu bar down to `menu`; empty when the menu bar does
// not reach it through visible entries.
QList<QMenu *> menuChain(QMainWindow *main, QMenu *menu)
{
    // Built from the bottom up: each round puts the current menu in front and looks for the menu
    // that holds its entry. For Export inside File the chain is first [Export], then [File,
    // Export], and it is returned once the menu bar itself holds the front entry.
    QList<QMenu *> chain;
    const QList<QMenu *> menus = main->findChildren<QMenu *>();
    QMenu *current = menu;
    while (current) {
        // One hidden entry on the way makes the whole path unusable, since a user could not open
        // what lies below it.
        if (!current->menuAction()->isVisible())
            return {};
        chain.prepend(current);
        if (main->menuBar()->actions().contains(current->menuAction()))
            return chain;
        // Stays null when no menu holds the entry; the loop then ends and the caller gets the
        // empty list, the same answer as for a hidden path.
        QMenu *parent = nullptr;
        for (QMenu *candidate : menus) {
            if (candidate->actions().contains(current->menuAction()))
                parent = candidate;
        }
        current = parent;
    }
    return {};
}

} // namespace

E2eDriver::E2eDriver(QObject *parent)
    : QObject(parent)
{
    // Zero point of all elapsed times in the driver, including main_window_ms in the report, so it
    // starts before anything else.
    m_clock.start();
    // The application object is still being built: everything starts once
    // its event loop runs.
    QMetaObject::invokeMethod(this, "begin", Qt::QueuedConnection);
}

// Loads the steps and starts the polling. The steps file and the report file are named by
// environment variables, and screenshots go into the report's directory.
void E2eDriver::begin()
{
    m_stepsPath = qEnvironmentVariable("R7_E2E_STEPS");
    m_reportPath = qEnvironmentVariable("R7_E2E_REPORT");
    m_shotDir = QFileInfo(m_reportPath).absolutePath();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &E2eDriver::onAboutToQuit);
    QFile file(m_stepsPath);
    QJsonParseError error{};
    // A file that cannot be opened and one that is not valid JSON both lead to an empty step list,
    // so the single check further down catches either case.
    const QJsonDocument doc
        = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error) : QJsonDocument();
    m_steps = doc.object().value(QStringLiteral("steps")).toArray();
    m_timer = new QTimer(this);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &E2eDriver::tick);
    m_timer->start();
    if (m_reportPath.isEmpty() || m_steps.isEmpty()) {
        fail(QStringLiteral("no steps in '%1' (%2) or no report path").arg(m_stepsPath, error.errorString()));
        return;
    }
    m_step = 0;
    m_op = 0;
    m_stepStartedMs = m_opStartedMs = m_clock.elapsed();
}

// Runs work from the event loop after the current tick has returned. Meanwhile m_pending holds
// back the next operation, so it cannot look at the windows before this one has taken effect.
void E2eDriver::defer(std::function<void()> work)
{
    m_pending = true;
    QTimer::singleShot(0, this, [this, work] {
        // Cleared before work() runs, not after. A click may open a modal dialog whose own event
        // loop keeps control until it is closed; the ticks inside that loop must go on with the
        // next operations, or nobody would ever answer the dialog.
        m_pending = false;
        work();
    });
}

// Replaces each ${NAME} with that environment variable: with DIR=/tmp, "${DIR}/a.bin" becomes
// "/tmp/a.bin". An unset variable becomes empty text. The search starts over on the result, so a
// value may itself refer to other variables.
QString E2eDriver::expand(const QString &text) const
{
    static const QRegularExpression variable(QStringLiteral("\\$\\{(\\w+)\\}"));
    QString out = text;
    QRegularExpressionMatch m;
    while ((m = variable.match(out)).hasMatch())
        out.replace(m.capturedStart(), m.capturedLength(), qEnvironmentVariable(m.captured(1).toLatin1().constData()));
    return out;
}

QWidget *E2eDriver::activeModal() const
{
    return QApplication::activeModalWidget();
}

// Widgets are looked up in the dialog once a "dialog" operation has adopted one, and in the main
// window again after wait_closed has let it go. The same object name can therefore mean different
// widgets at different points of a step.
QWidget *E2eDriver::scope() const
{
    if (m_dialog)
        return m_dialog;
    return m_main;
}

// Finds a widget by object name in the current scope, the scope's own window included. A missing
// widget or a wrong class is a failure at once and is not waited for; whether the widget is
// visible or enabled is left to the caller. A null type accepts any class.
QWidget *E2eDriver::findWidget(const QJsonObject &op, const char *type)
{
    const QString name = op.value(QStringLiteral("object")).toString();
    QWidget *root = scope();
    QWidget *w = nullptr;
    if (root)
        w = root->objectName() == name ? root : root->findChild<QWidget *>(name);
    if (!w) {
        fail(QStringLiteral("no widget named '%1' in %2").arg(name, root ? root->metaObject()->className() : "nothing"));
        return nullptr;
    }
    if (type && !w->inherits(type)) {
        fail(QStringLiteral("'%1' is a %2, not a %3").arg(name, w->metaObject()->className(), type));
        return nullptr;
    }
    return w;
}

// Top-level widgets only, which includes open menus and tool tips as well as dialogs.
QJsonArray E2eDriver::visibleWindows() const
{
    QJsonArray windows;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        windows.append(QJsonObject{{QStringLiteral("class"), w->metaObject()->className()},
                                   {QStringLiteral("object"), w->objectName()},
                                   {QStringLiteral("title"), w->windowTitle()},
                                   {QStringLiteral("modal"), w->isModal()}});
    }
    return windows;
}

QString E2eDriver::describeWindows() const
{
    QStringList parts;
    for (const QJsonValue &v : visibleWindows()) {
        const QJsonObject w = v.toObject();
        parts << QStringLiteral("%1 '%2' \"%3\"")
                     .arg(w.value(QStringLiteral("class")).toString(), w.value(QStringLiteral("object")).toString(),
                          w.value(QStringLiteral("title")).toString());
    }
    QString text = QStringLiteral("visible windows: ") + parts.join(QStringLiteral("; "));
    // The text of an open message box usually explains why a step is stuck, so it goes into the
    // failure line too.
    if (auto *box = qobject_cast<QMessageBox *>(activeModal()))
        text += QStringLiteral("; message box \"%1\": %2").arg(box->windowTitle(), box->text());
    return text;
}

// Saves the screen, or the part given in screen coordinates, and notes the file in the current
// step. The name starts with the step's number in two digits: step index 0 named "open" gives
// 01-open.png. A second picture with the same name in one step replaces the first file.
void E2eDriver::screenshot(const QString &name, const QRect &area)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QString path = QDir(m_shotDir).filePath(
        QStringLiteral("%1-%2.png").arg(m_step + 1, 2, 10, QLatin1Char('0')).arg(name));
    if (area.isValid())
        screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path, "PNG");
    else
        screen->grabWindow(0).save(path, "PNG");
    // value() hands out a copy, so the extended list has to be put back into the step's object.
    QJsonArray shots = m_current.value(QStringLiteral("screenshots")).toArray();
    shots.append(QFileInfo(path).fileName());
    m_current.insert(QStringLiteral("screenshots"), shots);
}

// Writes the complete report anew each time, from everything collected so far. "failure" is null
// as long as there is none, and "current_step" appears only while an unfinished step has something
// noted.
void E2eDriver::writeReport()
{
    QJsonObject report;
    report.insert(QStringLiteral("steps"), m_stepReports);
    report.insert(QStringLiteral("values"), m_values);
    report.insert(QStringLiteral("messages"), m_messages);
    report.insert(QStringLiteral("windows"), visibleWindows());
    report.insert(QStringLiteral("failure"), m_failure.isEmpty() ? QJsonValue() : QJsonValue(m_failure));
    if (!m_current.isEmpty())
        report.insert(QStringLiteral("current_step"), m_current);
    // QSaveFile replaces the old report only at commit(), so a reader finds either the previous
    // report or the new one, not half of one.
    QSaveFile file(m_reportPath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(report).toJson());
        file.commit();
    }
}

// Ends the run with a report. The first failure counts: once m_finished is set, later calls return
// without doing anything, which is why callers still return Wait after calling it.
void E2eDriver::fail(const QString &what)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_timer)
        m_timer->stop();
    // Before the first step and after the last one there is no entry to take a name from, so the
    // failure is filed under "setup".
    const QString step = m_step >= 0 && m_step < m_steps.size()
                             ? m_steps.at(m_step).toObject().value(QStringLiteral("name")).toString()
                             : QStringLiteral("setup");
    m_failure = QStringLiteral("step %1 '%2', operation %3: %4; %5")
                    .arg(m_step + 1)
                    .arg(step)
                    .arg(m_op + 1)
                    .arg(what, describeWindows());
    // Taken before the report is written, so that the picture's file name is listed in
    // current_step.
    if (!m_shotDir.isEmpty())
        screenshot(step + QStringLiteral("-failed"));
    if (!m_reportPath.isEmpty())
        writeReport();
    std::fprintf(stderr, "E2E DRIVER FAILED: %s\n", m_failure.toUtf8().constData());
    // _Exit does not promise to flush open streams and runs no destructors, so the message is
    // pushed out by hand.
    std::fflush(stderr);
    // Whatever the program would do next (a dialog's loop going on, another
    // window) must not run: the run ends here.
    std::_Exit(3);
}

// Closes the current step and makes the next one current. The order matters: the screenshot takes
// its number from m_step and adds its name to m_current, so it comes before m_current is stored
// and before the step number moves on.
void E2eDriver::finishStep()
{
    const QJsonObject step = m_steps.at(m_step).toObject();
    if (!m_shotTaken)
        screenshot(step.value(QStringLiteral("name")).toString());
    m_current.insert(QStringLiteral("name"), step.value(QStringLiteral("name")));
    m_current.insert(QStringLiteral("ms"), double(m_clock.elapsed() - m_stepStartedMs));
    m_current.insert(QStringLiteral("windows"), visibleWindows());
    m_stepReports.append(m_current);
    std::fprintf(stderr, "E2E step %d %s: %.3f s\n", m_step + 1,
                 step.value(QStringLiteral("name")).toString().toUtf8().constData(),
                 double(m_clock.elapsed() - m_stepStartedMs) / 1000.0);
    // Emptied before the report is written, otherwise the finished step would appear a second time
    // as current_step.
    m_current = QJsonObject();
    m_shotTaken = false;
    writeReport();
    ++m_step;
    m_op = 0;
    // Read again after the screenshot and the report, so the time spent on them is not charged to
    // the next step.
    m_stepStartedMs = m_opStartedMs = m_clock.elapsed();
}

// Quitting while steps remain is recorded as a failure. An expected quit is announced by a "last"
// message operation, which has set m_finished before its button is pressed.
void E2eDriver::onAboutToQuit()
{
    if (m_failure.isEmpty() && !m_finished && m_step < m_steps.size())
        m_failure = QStringLiteral("the program quit during step %1").arg(m_step + 1);
    // Wall-clock time, unlike the step times, so it can be set against quit_answered_ms_epoch and
    // against times taken outside this process.
    m_values.insert(QStringLiteral("about_to_quit_ms_epoch"), double(QDateTime::currentMSecsSinceEpoch()));
    writeReport();
}

// Runs as many operations as complete at once, and stops at the first that has to wait or has
// deferred work. m_busy keeps a tick from starting inside another one, should an operation run an
// event loop of its own.
void E2eDriver::tick()
{
    if (m_busy || m_pending || m_finished || m_step < 0)
        return;
    m_busy = true;
    while (!m_finished && m_step < m_steps.size()) {
        const QJsonObject step = m_steps.at(m_step).toObject();
        const QJsonArray ops = step.value(QStringLiteral("ops")).toArray();
        const qint64 boundMs = qint64(step.value(QStringLiteral("timeout_s")).toInt(kDefaultStepSeconds)) * 1000;
        // The bound covers the whole step and not the single operation. It is tested before each
        // operation, so an operation that keeps answering Wait needs no time limit of its own.
        if (m_clock.elapsed() - m_stepStartedMs > boundMs) {
            fail(QStringLiteral("the step did not finish within %1 s (waiting for %2)")
                     .arg(boundMs / 1000)
                     .arg(m_op < ops.size() ? QString::fromUtf8(QJsonDocument(ops.at(m_op).toObject()).toJson(
                                                  QJsonDocument::Compact))
                                            : QStringLiteral("the end")));
            break;
        }
        // Also true at once for a step without operations; such a step just takes its screenshot.
        if (m_op >= ops.size()) {
            finishStep();
            if (m_step >= m_steps.size())
                m_finished = true;
            continue;
        }
        const QJsonObject op = ops.at(m_op).toObject();
        // A message box or file chooser that no operation waits for is a
        // failure at once: the run never answers what it did not expect.
        const QString kind = op.value(QStringLiteral("op")).toString();
        QWidget *modal = activeModal();
        // Other modal windows pass this check, since a "dialog" operation may be about to adopt
        // them. The dialog already adopted is expected to be open.
        if (modal && modal != m_dialog && kind != QLatin1String("message") && kind != QLatin1String("file")
            && (qobject_cast<QMessageBox *>(modal) || qobject_cast<QFileDialog *>(modal))) {
            fail(QStringLiteral("unexpected %1").arg(modal->metaObject()->className()));
            break;
        }
        // After Wait the same operation is called again from its beginning at the next tick, so an
        // operation must bear being repeated until it says Done. m_finished is tested too because
        // a "last" message has already closed its step, and m_op must not move after that.
        if (runOp(op) == Outcome::Wait || m_finished)
            break;
        ++m_op;
        m_opStartedMs = m_clock.elapsed();
        // m_lastRows and m_typing are shared scratch state: the first serves wait_rows and
        // wait_idle, the second file and xdotool_type. -1 differs from any row count, so the next
        // operation starts its own timing.
        m_lastRows = -1;
        m_typing = 0;
        // The next operation must see the effect of the deferred work, so the loop gives way to
        // the event loop here.
        if (m_pending)
            break;
    }
    m_busy = false;
}

// Maps the "op" word to its handler. A word it does not know fails the run, so a typing error in
// the steps file does not pass as a step that did nothing.
E2eDriver::Outcome E2eDriver::runOp(const QJsonObject &op)
{
    const QString kind = op.value(QStringLiteral("op")).toString();
    if (kind == QLatin1String("main_window"))
        return opMainWindow(op);
    if (kind == QLatin1String("trigger"))
        return opTrigger(op);
    if (kind == QLatin1String("dialog"))
        return opDialog(op);
    if (kind == QLatin1String("message"))
        return opMessage(op);
    if (kind == QLatin1String("file"))
        return opFile(op);
    if (kind == QLatin1String("set"))
        return opSet(op);
    if (kind == QLatin1String("click"))
        return opClick(op);
    if (kind == QLatin1String("wait_text"))
        return opWaitText(op);
    if (kind == QLatin1String("wait_rows"))
        return opWaitRows(op);
    if (kind == QLatin1String("wait_closed"))
        return opWaitClosed(op);
    if (kind == QLatin1String("wait_idle"))
        return opWaitIdle(op);
    if (kind == QLatin1String("record"))
        return opRecord(op);
    if (kind == QLatin1String("wait_prop"))
        return opWaitProp(op);
    if (kind == QLatin1String("click_header"))
        return opClickHeader(op);
    if (kind == QLatin1String("resize")) {
        // What a user does first on a large screen: the window made larger
        // by its frame (there is no window manager to maximise it).
        const QSize size(op.value(QStringLiteral("width")).toInt(), op.value(QStringLiteral("height")).toInt());
        QPointer<QWidget> main(m_main);
        defer([main, size] {
            if (main)
                main->resize(size);
        });
        return Outcome::Done;
    }
    if (kind == QLatin1String("record_action"))
        return opRecordAction(op);
    if (kind == QLatin1String("activate_row"))
        return opActivateRow(op);
    if (kind == QLatin1String("xdotool_type"))
        return opXType(op);
    if (kind == QLatin1String("record_rows"))
        return opRecordRows(op);
    if (kind == QLatin1String("select_rows"))
        return opSelectRows(op);
    if (kind == QLatin1String("tick"))
        return opTick(op);
    if (kind == QLatin1String("page_shots"))
        return opPageShots(op);
    if (kind == QLatin1String("wait_file"))
        return opWaitFile(op);
    if (kind == QLatin1String("shot")) {
        // "window": true photographs only the dialog the step works in;
        // "settle_ms" lets what was just shown or scrolled paint first.
        if (m_clock.elapsed() - m_opStartedMs < op.value(QStringLiteral("settle_ms")).toInt(0))
            return Outcome::Wait;
        // Without an adopted dialog the "window" wish is ignored and the whole screen is taken.
        const bool window = op.value(QStringLiteral("window")).toBool() && m_dialog;
        screenshot(m_steps.at(m_step).toObject().value(QStringLiteral("name")).toString(),
                   window ? m_dialog->frameGeometry() : QRect());
        // Keeps finishStep from taking its own picture, which would have the same file name and
        // overwrite this one.
        m_shotTaken = true;
        return Outcome::Done;
    }
    fail(QStringLiteral("unknown operation '%1'").arg(kind));
    return Outcome::Wait;
}

// Sets m_main, without which the widget lookups have nothing to search in. It therefore has to
// come before the operations that name a widget or an action.
E2eDriver::Outcome E2eDriver::opMainWindow(const QJsonObject &op)
{
    Q_UNUSED(op)
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("MainWindow") && w->isVisible() && qobject_cast<QMainWindow *>(w)) {
            // Shown, and no splash screen or other window in front any more.
            for (QWidget *other : QApplication::topLevelWidgets()) {
                if (other != w && other->isVisible() && other->isWindow()
                    && (other->windowType() == Qt::SplashScreen || other->isModal()))
                    return Outcome::Wait;
            }
            m_main = w;
            m_values.insert(QStringLiteral("main_window_visible"), true);
            m_values.insert(QStringLiteral("main_window_title"), w->windowTitle());
            m_values.insert(QStringLiteral("main_window_ms"), double(m_clock.elapsed()));
            return Outcome::Done;
        }
    }
    // Counted from the driver's start, not from this operation's. In a first step with the default
    // bound of 60 s the step times out earlier; this limit of 120 s matters when timeout_s is
    // larger.
    if (m_clock.elapsed() > qint64(kMainWindowSeconds) * 1000)
        fail(QStringLiteral("no visible main window"));
    return Outcome::Wait;
}

// Chooses a menu entry through the menus, not by triggering the action directly, so an entry that
// a user could not reach fails the step. Wrong names fail at once; a disabled or hidden entry, or
// an open modal window, is waited out.
E2eDriver::Outcome E2eDriver::opTrigger(const QJsonObject &op)
{
    auto *main = qobject_cast<QMainWindow *>(m_main.data());
    const QString actionName = op.value(QStringLiteral("action")).toString();
    const QString menuName = op.value(QStringLiteral("menu")).toString();
    QAction *action = main ? main->findChild<QAction *>(actionName) : nullptr;
    QMenu *menu = main ? main->findChild<QMenu *>(menuName) : nullptr;
    if (!action || !menu) {
        fail(QStringLiteral("no action '%1' or menu '%2'").arg(actionName, menuName));
        return Outcome::Wait;
    }
    if (!menu->actions().contains(action)) {
        fail(QStringLiteral("action '%1' is not in menu '%2'").arg(actionName, menuName));
        return Outcome::Wait;
    }
    // A user waits for the entry to become usable; the step's bound ends it.
    if (!action->isVisible() || !action->isEnabled() || activeModal())
        return Outcome::Wait;
    const QList<QMenu *> chain = menuChain(main, menu);
    if (chain.isEmpty()) {
        fail(QStringLiteral("menu '%1' cannot be reached from the menu bar").arg(menuName));
        return Outcome::Wait;
    }
    QPointer<QMainWindow> window(main);
    defer([window, chain, action] {
        if (!window)
            return;
        window->activateWindow();
        window->menuBar()->setActiveAction(chain.first()->menuAction());
        // Opens one submenu per round. For [File, Export] the bar has opened File, the single
        // round highlights Export and Right opens it; for a chain of one menu the loop does not
        // run.
        for (int i = 0; i + 1 < chain.size(); ++i) {
            chain.at(i)->setActiveAction(chain.at(i + 1)->menuAction());
            QTest::keyClick(chain.at(i), Qt::Key_Right);
        }
        chain.last()->setActiveAction(action);
        // Return triggers the action, and if that opens a modal dialog this call does not come
        // back until the dialog is closed. For that reason the whole walk is deferred.
        QTest::keyClick(chain.last(), Qt::Key_Return);
    });
    return Outcome::Done;
}

// Waits for a modal window of the given class or one derived from it and makes it the scope of
// later lookups. A modal window of another class is only waited out, but the right class with a
// wrong title fails at once.
E2eDriver::Outcome E2eDriver::opDialog(const QJsonObject &op)
{
    QWidget *modal = activeModal();
    const QString className = op.value(QStringLiteral("class")).toString();
    if (!modal || !modal->inherits(className.toLatin1().constData()) || !modal->isVisible())
        return Outcome::Wait;
    if (op.contains(QStringLiteral("title")) && modal->windowTitle() != op.value(QStringLiteral("title")).toString()) {
        fail(QStringLiteral("dialog %1 titled \"%2\", expected \"%3\"")
                 .arg(className, modal->windowTitle(), op.value(QStringLiteral("title")).toString()));
        return Outcome::Wait;
    }
    m_dialog = modal;
    m_dialogClass = className;
    if (op.contains(QStringLiteral("key")))
        m_values.insert(op.value(QStringLiteral("key")).toString(), modal->windowTitle());
    return Outcome::Done;
}

// Checks a message box and presses one of its buttons. Title and text are compared the first time
// the box is seen visible, so a wrong box fails without waiting for the step's bound.
E2eDriver::Outcome E2eDriver::opMessage(const QJsonObject &op)
{
    auto *box = qobject_cast<QMessageBox *>(activeModal());
    if (!box || !box->isVisible())
        return Outcome::Wait;
    const QString title = op.value(QStringLiteral("title")).toString();
    const QString text = expand(op.value(QStringLiteral("text")).toString());
    const QString contains = expand(op.value(QStringLiteral("text_contains")).toString());
    // Recorded before the comparison, so that the report shows the box even when it was the wrong
    // one.
    m_messages.append(QJsonObject{{QStringLiteral("step"), m_step + 1},
                                  {QStringLiteral("title"), box->windowTitle()},
                                  {QStringLiteral("text"), box->text()}});
    // "text" must match in full, "text_contains" in part. With neither given the part is empty,
    // which every text contains, and only the title decides.
    const bool textOk = op.contains(QStringLiteral("text")) ? box->text() == text : box->text().contains(contains);
    if (box->windowTitle() != title || !textOk) {
        fail(QStringLiteral("message box \"%1\": \"%2\", expected \"%3\": \"%4\"")
                 .arg(box->windowTitle(), box->text(), title, text.isEmpty() ? contains : text));
        return Outcome::Wait;
    }
    if (op.contains(QStringLiteral("key")))
        m_values.insert(op.value(QStringLiteral("key")).toString(),
                        QJsonObject{{QStringLiteral("title"), box->windowTitle()},
                                    {QStringLiteral("text"), box->text()}});
    QAbstractButton *button = box->button(buttonNamed(op.value(QStringLiteral("button")).toString()));
    if (!button) {
        fail(QStringLiteral("message box \"%1\" has no button %2")
                 .arg(title, op.value(QStringLiteral("button")).toString()));
        return Outcome::Wait;
    }
    if (op.value(QStringLiteral("last")).toBool()) {
        // The program ends with this answer: the report is complete before.
        finishStep();
        // Set before the click is deferred: the click may quit the program, and onAboutToQuit
        // would otherwise be free to record the quit as a failure. The ticks stop here, but the
        // deferred click still runs.
        m_finished = true;
        m_values.insert(QStringLiteral("quit_answered_ms_epoch"), double(QDateTime::currentMSecsSinceEpoch()));
        writeReport();
    }
    QPointer<QAbstractButton> target(button);
    defer([target] {
        if (target)
            target->click();
    });
    return Outcome::Done;
}

// Takes several ticks, with m_typing counting the tries. The first pass types the name and answers
// Wait; later passes look whether the chooser has gone. If the name went in at 5000 ms and the
// chooser is still in front at 7000 ms, it is typed again and m_typing becomes 2.
E2eDriver::Outcome E2eDriver::opFile(const QJsonObject &op)
{
    QWidget *modal = activeModal();
    if (m_typing > 0) {
        // The chooser took the name when it is gone or has put a question of
        // its own (replace the file?) over itself.
        if (!m_chooser || modal != m_chooser || !m_chooser->isVisible())
            return Outcome::Done;
        // A chooser still filling its list from its own thread may clear
        // the field or keep its button disabled at the moment of the click,
        // and then nothing happens: the name goes in again.
        if (m_clock.elapsed() - m_typedMs < kRetypeMs)
            return Outcome::Wait;
    }
    auto *chooser = qobject_cast<QFileDialog *>(modal);
    if (!chooser || !chooser->isVisible())
        return Outcome::Wait;
    const QString title = op.value(QStringLiteral("title_contains")).toString();
    // Only on the first try, so a retyped name does not list the same chooser twice.
    if (m_typing == 0)
        m_messages.append(QJsonObject{{QStringLiteral("step"), m_step + 1},
                                      {QStringLiteral("title"), chooser->windowTitle()},
                                      {QStringLiteral("text"), QStringLiteral("(file chooser)")}});
    if (!chooser->windowTitle().contains(expand(title))) {
        fail(QStringLiteral("file chooser \"%1\", expected a title with \"%2\"").arg(chooser->windowTitle(), title));
        return Outcome::Wait;
    }
    // These are the object names inside Qt's own file dialog, so the program has to show that one
    // and not the platform's native chooser.
    auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *buttons = chooser->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QAbstractButton *accept = nullptr;
    if (buttons) {
        for (QAbstractButton *b : buttons->buttons()) {
            // Found by role and not by label, because the button reads Open or Save depending on
            // the chooser's mode.
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                accept = b;
        }
    }
    if (!name || !accept) {
        fail(QStringLiteral("file chooser without a name field or an accept button"));
        return Outcome::Wait;
    }
    const QString path = expand(op.value(QStringLiteral("name")).toString());
    QPointer<QLineEdit> field(name);
    QPointer<QAbstractButton> button(accept);
    // Typed and clicked in one go, as a user's Enter would: the chooser's
    // own late updates cannot come between the two.
    defer([field, button, path] {
        if (!field || !button)
            return;
        field->setFocus();
        field->clear();
        typeInto(field, path);
        button->click();
    });
    m_chooser = chooser;
    m_typedMs = m_clock.elapsed();
    ++m_typing;
    // Not Done yet: whether the name was accepted shows only after the deferred typing has run,
    // which the next tick checks.
    return Outcome::Wait;
}

// Gives a widget a new value in the way its type needs. Values are checked here, where a wrong one
// can still fail with a clear message, and the change itself is deferred because the program's
// reaction may open a dialog.
E2eDriver::Outcome E2eDriver::opSet(const QJsonObject &op)
{
    QWidget *w = findWidget(op);
    if (!w)
        return Outcome::Wait;
    if (!w->isVisible() || !w->isEnabled())
        return Outcome::Wait;
    QPointer<QWidget> target(w);
    if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        const QString item = op.value(QStringLiteral("item")).toString();
        int index = -1;
        for (int i = 0; i < tabs->count(); ++i) {
            // Tab texts carry their keyboard mnemonic, so "&Devices" has to match "Devices" from
            // the steps file.
            if (tabs->tabText(i).remove(QLatin1Char('&')) == item)
                index = i;
        }
        if (index < 0) {
            fail(QStringLiteral("tab widget '%1' has no tab \"%2\"").arg(w->objectName(), item));
            return Outcome::Wait;
        }
        defer([tabs = QPointer<QTabWidget>(tabs), index] {
            if (tabs)
                tabs->setCurrentIndex(index);
        });
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        const QString item = expand(op.value(QStringLiteral("item")).toString());
        const int index = combo->findText(item, Qt::MatchExactly);
        if (index < 0) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            fail(QStringLiteral("combo box '%1' has no item \"%2\" (items: %3)")
                     .arg(w->objectName(), item, items.join(QStringLiteral(", "))));
            return Outcome::Wait;
        }
        defer([combo = QPointer<QComboBox>(combo), index] {
            if (!combo)
                return;
            combo->setCurrentIndex(index);
            // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
            // user. Code connected to that signal would miss the change without this line.
            emit combo->activated(index);
        });
    } else if (auto *dateEdit = qobject_cast<QDateTimeEdit *>(w)) {
        const QDate date = QDate::fromString(expand(op.value(QStringLiteral("date")).toString()), Qt::ISODate);
        if (!date.isValid()) {
            fail(QStringLiteral("'%1' needs a \"date\" yyyy-MM-dd").arg(w->objectName()));
            return Outcome::Wait;
        }
        defer([dateEdit = QPointer<QDateTimeEdit>(dateEdit), date] {
            // Only the date part changes; a time shown in the same field stays as it was.
            if (dateEdit)
                dateEdit->setDate(date);
        });
    } else if (auto *decimal = qobject_cast<QDoubleSpinBox *>(w)) {
        // Taken as a JSON number without variable expansion. A missing value counts as 0, and the
        // box limits the number to its own range.
        const double value = op.value(QStringLiteral("value")).toDouble();
        defer([decimal = QPointer<QDoubleSpinBox>(decimal), value] {
            if (decimal)
                decimal->setValue(value);
        });
    } else if (auto *spin = qobject_cast<QSpinBox *>(w)) {
        // The detour through text lets the steps file give either a number, 5, or a variable,
        // "${COUNT}". Text that is not a number becomes 0.
        const int value = expand(op.value(QStringLiteral("value")).toVariant().toString()).toInt();
        defer([spin = QPointer<QSpinBox>(spin), value] {
            if (spin)
                spin->setValue(value);
        });
    } else if (auto *check = qobject_cast<QAbstractButton *>(w); check && check->isCheckable()) {
        // Check boxes, radio buttons, checkable tool buttons: clicked when
        // their state is not the wanted one.
        const bool checked = op.value(QStringLiteral("checked")).toBool();
        defer([check = QPointer<QAbstractButton>(check), checked] {
            // The state is compared when the deferred work runs, so a change made in between does
            // not turn into a wrong toggle. click() and not setChecked(), because only a click
            // emits clicked() as a user's press does.
            if (check && check->isChecked() != checked)
                check->click();
        });
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        const QString text = expand(op.value(QStringLiteral("text")).toString());
        defer([edit = QPointer<QLineEdit>(edit), text] {
            if (!edit)
                return;
            edit->setFocus();
            edit->selectAll();
            edit->del();
            // Typed character by character instead of using setText, so that a validator and
            // handlers of textEdited see the input as they would from a keyboard.
            typeInto(edit, text);
        });
    } else {
        fail(QStringLiteral("cannot set a %1 ('%2')").arg(w->metaObject()->className(), w->objectName()));
    }
    return Outcome::Done;
}

E2eDriver::Outcome E2eDriver::opClick(const QJsonObject &op)
{
    auto *button = qobject_cast<QAbstractButton *>(findWidget(op, "QAbstractButton"));
    if (!button)
        return Outcome::Wait;
    if (!button->isVisible() || !button->isEnabled())
        return Outcome::Wait;
    QPointer<QAbstractButton> target(button);
    defer([target] {
        if (target)
            target->click();
    });
    return Outcome::Done;
}

// Polls the widget's text until it fits, in full for "text" or in part for "text_contains". With
// neither given any text fits, which makes the operation a plain way to store the text under
// "key".
E2eDriver::Outcome E2eDriver::opWaitText(const QJsonObject &op)
{
    QWidget *w = findWidget(op);
    if (!w)
        return Outcome::Wait;
    const QString text = widgetText(w);
    const bool ok = op.contains(QStringLiteral("text")) ? text == expand(op.value(QStringLiteral("text")).toString())
                                                        : text.contains(expand(op.value(QStringLiteral("text_contains")).toString()));
    if (!ok)
        return Outcome::Wait;
    if (op.contains(QStringLiteral("key")))
        m_values.insert(op.value(QStringLiteral("key")).toString(), text);
    return Outcome::Done;
}

// Waits until a view has finished filling. The row count must hold still for stable_ms, reach
// "min", and the model must have nothing more to fetch. With counts of 0, 500 and then 1000, the
// time runs from the first sight of 1000.
E2eDriver::Outcome E2eDriver::opWaitRows(const QJsonObject &op)
{
    auto *view = qobject_cast<QAbstractItemView *>(findWidget(op, "QAbstractItemView"));
    if (!view)
        return Outcome::Wait;
    QAbstractItemModel *model = view->model();
    const int rows = model ? model->rowCount() : 0;
    const qint64 now = m_clock.elapsed();
    if (rows != m_lastRows) {
        m_lastRows = rows;
        m_rowsSinceMs = now;
        return Outcome::Wait;
    }
    const int stableMs = op.value(QStringLiteral("stable_ms")).toInt(kDefaultStableMs);
    // "min" is 1 by default, so an expected empty result needs "min": 0. canFetchMore matters
    // because a model that loads in portions can hold a steady count while rows are still to come.
    if (rows < op.value(QStringLiteral("min")).toInt(1) || now - m_rowsSinceMs < stableMs
        || (model && model->canFetchMore(QModelIndex())))
        return Outcome::Wait;
    // After a new query: the rows of the one before do not count.
    const QString before = op.value(QStringLiteral("changed_from_key")).toString();
    // A key that was not recorded gives -1, which equals no row count. A new query that returns
    // exactly as many rows as the old one keeps waiting here, so this option suits only queries
    // whose count must change.
    if (!before.isEmpty() && m_values.value(before).toInt(-1) == rows)
        return Outcome::Wait;
    if (op.contains(QStringLiteral("key")))
        m_values.insert(op.value(QStringLiteral("key")).toString(), rows);
    if (op.contains(QStringLiteral("first_row_key")) && model && rows > 0) {
        QJsonArray cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells.append(model->index(0, c).data().toString());
        m_values.insert(op.value(QStringLiteral("first_row_key")).toString(), cells);
    }
    return Outcome::Done;
}

// Also ends the dialog's role as the place for lookups; later operations search the main window
// again. With no dialog adopted it is Done at once.
E2eDriver::Outcome E2eDriver::opWaitClosed(const QJsonObject &op)
{
    Q_UNUSED(op)
    if (m_dialog && m_dialog->isVisible())
        return Outcome::Wait;
    m_dialog = nullptr;
    m_dialogClass.clear();
    return Outcome::Done;
}

E2eDriver::Outcome E2eDriver::opWaitIdle(const QJsonObject &op)
{
    // No modal window and nothing but the main window shown, for a while.
    bool idle = !activeModal();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Open menus are left out: they are windows of their own but do not mean the program is
        // busy.
        if (w != m_main && w->isVisible() && w->isWindow() && !qobject_cast<QMenu *>(w))
            idle = false;
    }
    const qint64 now = m_clock.elapsed();
    if (!idle) {
        // m_lastRows serves as a flag here: -1 for busy, 0 for idle since m_rowsSinceMs. A window
        // that appears for a moment thus restarts the quiet time from zero.
        m_lastRows = -1;
        return Outcome::Wait;
    }
    if (m_lastRows != 0) {
        m_lastRows = 0;
        m_rowsSinceMs = now;
    }
    return now - m_rowsSinceMs >= op.value(QStringLiteral("settle_ms")).toInt(300) ? Outcome::Done : Outcome::Wait;
}

// Stores one fact about a widget under "key" without waiting for or judging it. A few words have a
// meaning of their own; any other word is read as the name of a Qt property.
E2eDriver::Outcome E2eDriver::opRecord(const QJsonObject &op)
{
    QWidget *w = findWidget(op);
    if (!w)
        return Outcome::Wait;
    const QString what = op.value(QStringLiteral("what")).toString();
    QJsonValue value;
    if (what == QLatin1String("rows")) {
        auto *view = qobject_cast<QAbstractItemView *>(w);
        // -1 tells a widget that is no item view, or a view without a model, from a view with zero
        // rows.
        value = view && view->model() ? view->model()->rowCount() : -1;
    } else if (what == QLatin1String("text")) {
        value = widgetText(w);
    } else if (what == QLatin1String("title")) {
        value = w->window()->windowTitle();
    } else if (what == QLatin1String("class")) {
        value = QString::fromLatin1(w->metaObject()->className());
    } else if (what == QLatin1String("visible")) {
        value = w->isVisible();
    } else {
        const QVariant v = w->property(what.toLatin1().constData());
        // A rectangle has no JSON form of its own, so it is stored as x, y, width and height. An
        // unknown property ends in the other branch and is stored as null.
        if (v.userType() == QMetaType::QRect) {
            const QRect r = v.toRect();
            value = QJsonArray{r.x(), r.y(), r.width(), r.height()};
        } else {
            value = QJsonValue::fromVariant(v);
        }
    }
    m_values.insert(op.value(QStringLiteral("key")).toString(), value);
    return Outcome::Done;
}

E2eDriver::Outcome E2eDriver::opRecordAction(const QJsonObject &op)
{
    auto *main = qobject_cast<QMainWindow *>(m_main.data());
    const QString name = op.value(QStringLiteral("action")).toString();
    QAction *action = main ? main->findChild<QAction *>(name) : nullptr;
    if (!action) {
        fail(QStringLiteral("no action '%1'").arg(name));
        return Outcome::Wait;
    }
    // True when a user could get at the action: through a menu reachable from the menu bar, or
    // through a visible tool bar. An action can be visible in itself and still sit in a menu that
    // is hidden.
    bool inVisibleMenu = false;
    for (QWidget *w : action->associatedWidgets()) {
        auto *menu = qobject_cast<QMenu *>(w);
        if (menu && action->isVisible() && !menuChain(main, menu).isEmpty())
            inVisibleMenu = true;
        if (qobject_cast<QToolBar *>(w) && action->isVisible() && w->isVisible())
            inVisibleMenu = true;
    }
    m_values.insert(op.value(QStringLiteral("key")).toString(),
                    QJsonObject{{QStringLiteral("visible"), action->isVisible()},
                                {QStringLiteral("enabled"), action->isEnabled()},
                                {QStringLiteral("in_visible_menu"), inVisibleMenu}});
    return Outcome::Done;
}

// Picks a row by number or by the text in one column, and activates it with the keyboard. A given
// text overrides "row", and the first matching row is taken.
E2eDriver::Outcome E2eDriver::opActivateRow(const QJsonObject &op)
{
    auto *view = qobject_cast<QAbstractItemView *>(findWidget(op, "QAbstractItemView"));
    if (!view)
        return Outcome::Wait;
    QAbstractItemModel *model = view->model();
    if (!model || !view->isVisible() || !view->isEnabled())
        return Outcome::Wait;
    int row = op.value(QStringLiteral("row")).toInt(-1);
    const int column = op.value(QStringLiteral("column")).toInt(0);
    if (op.contains(QStringLiteral("text"))) {
        const QString text = expand(op.value(QStringLiteral("text")).toString());
        row = -1;
        for (int r = 0; r < model->rowCount() && row < 0; ++r) {
            if (model->index(r, column).data().toString() == text)
                row = r;
        }
    }
    if (row < 0 || row >= model->rowCount())
        return Outcome::Wait; // the row may still come; the step's bound ends the wait
    const QModelIndex index = model->index(row, column);
    if (op.contains(QStringLiteral("key"))) {
        QJsonArray cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells.append(model->index(row, c).data().toString());
        // Stored before the activation, which may change or reload the model.
        m_values.insert(op.value(QStringLiteral("key")).toString(), cells);
    }
    // "activate": false makes this a pure wait for a row, with its cells recorded if a key is
    // given.
    if (op.contains(QStringLiteral("activate")) && !op.value(QStringLiteral("activate")).toBool())
        return Outcome::Done;
    QPointer<QAbstractItemView> target(view);
    defer([target, index] {
        if (!target)
            return;
        target->setFocus();
        target->scrollTo(index);
        target->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Return on the current row: the view's own activation.
        QTest::keyClick(target.data(), Qt::Key_Return);
    });
    return Outcome::Done;
}

// Types through the X server with the separate program xdotool, so the input takes the same way as
// real keys. m_typing is 0 until the field has the focus, 1 while xdotool runs and 2 once it has
// ended.
E2eDriver::Outcome E2eDriver::opXType(const QJsonObject &op)
{
    auto *edit = qobject_cast<QLineEdit *>(findWidget(op, "QLineEdit"));
    if (!edit)
        return Outcome::Wait;
    const QString text = expand(op.value(QStringLiteral("text")).toString());
    if (m_typing == 0) {
        if (!edit->isVisible() || !edit->isEnabled())
            return Outcome::Wait;
        // The keys go to whatever holds the X input focus: the field first.
        edit->window()->activateWindow();
        edit->setFocus(Qt::OtherFocusReason);
        // The window system grants activation some time after the request, so the focus is checked
        // again at the next tick. Typing earlier would send the keys to another window.
        if (!edit->window()->isActiveWindow() || QApplication::focusWidget() != edit)
            return Outcome::Wait;
        edit->clear();
        m_typing = 1;
        auto *process = new QProcess(this);
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [this, process](int code, QProcess::ExitStatus status) {
                    // Deletion happens later from the event loop, so the error output can still be
                    // read in the lines below.
                    process->deleteLater();
                    if (status != QProcess::NormalExit || code != 0)
                        fail(QStringLiteral("xdotool failed (%1): %2")
                                 .arg(code)
                                 .arg(QString::fromLocal8Bit(process->readAllStandardError())));
                    m_typing = 2;
                });
        connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // A process that could not start does not emit finished(), so without this handler
            // m_typing would stay 1 until the step timed out.
            if (error == QProcess::FailedToStart)
                fail(QStringLiteral("xdotool could not be started"));
        });
        // Started without waiting for its end, because the keys reach the field only while this
        // program's event loop runs. At 60 ms a key, 20 characters take about 1.2 s of the step's
        // time.
        process->start(QStringLiteral("xdotool"),
                       {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
        return Outcome::Wait;
    }
    // The end of xdotool does not mean that the last key events have been handled here, so the
    // field's text has to match as well.
    if (m_typing == 1 || edit->text() != text)
        return Outcome::Wait;
    if (op.contains(QStringLiteral("key")))
        m_values.insert(op.value(QStringLiteral("key")).toString(), edit->text());
    return Outcome::Done;
}

E2eDriver::Outcome E2eDriver::opWaitProp(const QJsonObject &op)
{
    QWidget *w = findWidget(op);
    if (!w)
        return Outcome::Wait;
    const QVariant value = w->property(op.value(QStringLiteral("property")).toString().toLatin1().constData());
    // Compared as JSON values, so the type counts: a property holding the number 3 matches 3 but
    // not "3". An unknown property reads as null.
    return QJsonValue::fromVariant(value) == op.value(QStringLiteral("value")) ? Outcome::Done : Outcome::Wait;
}

// Clicks a column's header with the mouse, as a user does to sort, and can record the sort column
// and order that result.
E2eDriver::Outcome E2eDriver::opClickHeader(const QJsonObject &op)
{
    auto *view = qobject_cast<QTableView *>(findWidget(op, "QTableView"));
    if (!view)
        return Outcome::Wait;
    QHeaderView *header = view->horizontalHeader();
    const int section = op.value(QStringLiteral("section")).toInt();
    if (!header->isVisible() || header->isSectionHidden(section) || activeModal())
        return Outcome::Wait;
    header->setFocus();
    // Brings the column into view before its position is read; the click point is relative to the
    // visible part and could otherwise lie outside it.
    view->scrollTo(view->model()->index(0, section));
    // The middle of the section, away from the edges where a press would start a resize. A section
    // at 200 that is 80 wide is clicked at x = 240.
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    const QString key = op.value(QStringLiteral("key")).toString();
    QPointer<QHeaderView> target(header);
    defer([this, target, at, key] {
        if (!target)
            return;
        // The header is a scroll area, so its mouse events belong to its viewport.
        QTest::mouseClick(target->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Read after the click within the same deferred work, so it shows the new sorting. The
        // order is 0 for ascending and 1 for descending.
        if (!key.isEmpty())
            m_values.insert(key, QJsonObject{{QStringLiteral("column"), target->sortIndicatorSection()},
                                             {QStringLiteral("order"), int(target->sortIndicatorOrder())}});
    });
    return Outcome::Done;
}
