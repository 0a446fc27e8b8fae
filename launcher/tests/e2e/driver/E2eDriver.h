#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class QTimer;
class QWidget;

// Drives the real program through its steps from inside the process, as a user
// would: actions through their menus, buttons clicked, fields filled, rows
// activated, and every message box and file chooser answered when it shows as
// the active modal window. Test only; loaded as a generic plugin, it knows the
// program only by object names, class names and texts.
//
// Parameters (environment): R7_E2E_STEPS (the steps file), R7_E2E_REPORT
// (report.json; screenshots "NN-<step>.png" go next to it), R7_E2E_PORT.
//
// Every operation is polled from one timer and never blocks: anything that may
// open a modal window runs from a fresh zero-time timer, so the polling goes
// on inside the modal window's own event loop. A wait that runs out, a missing
// object or a window nobody expected ends the program with exit code 3, the
// failure named in the report and a screenshot.
class E2eDriver : public QObject
{
    Q_OBJECT
public:
    explicit E2eDriver(QObject *parent = nullptr);

private slots:
    void begin();
    void tick();
    void onAboutToQuit();

private:
    enum class Outcome { Done, Wait };

    Outcome runOp(const QJsonObject &op);
    void fail(const QString &what);
    void finishStep();
    void writeReport();
    // The whole screen, or only the area given (screen coordinates).
    void screenshot(const QString &name, const QRect &area = QRect());
    void defer(std::function<void()> work);

    QWidget *scope() const;
    QWidget *findWidget(const QJsonObject &op, const char *type = nullptr);
    QWidget *activeModal() const;
    QString describeWindows() const;
    QJsonArray visibleWindows() const;
    QString expand(const QString &text) const;

    Outcome opMainWindow(const QJsonObject &op);
    Outcome opTrigger(const QJsonObject &op);
    Outcome opDialog(const QJsonObject &op);
    Outcome opMessage(const QJsonObject &op);
    Outcome opFile(const QJsonObject &op);
    Outcome opSet(const QJsonObject &op);
    Outcome opClick(const QJsonObject &op);
    Outcome opWaitText(const QJsonObject &op);
    Outcome opWaitRows(const QJsonObject &op);
    Outcome opWaitClosed(const QJsonObject &op);
    Outcome opWaitIdle(const QJsonObject &op);
    Outcome opRecord(const QJsonObject &op);
    Outcome opWaitProp(const QJsonObject &op);
    Outcome opClickHeader(const QJsonObject &op);
    Outcome opRecordAction(const QJsonObject &op);
    Outcome opActivateRow(const QJsonObject &op);
    Outcome opXType(const QJsonObject &op);
    // E2eDriverViews.cpp
    Outcome opRecordRows(const QJsonObject &op);
    Outcome opSelectRows(const QJsonObject &op);
    Outcome opTick(const QJsonObject &op);
    Outcome opPageShots(const QJsonObject &op);
    Outcome opWaitFile(const QJsonObject &op);

    QTimer *m_timer = nullptr;
    QString m_stepsPath, m_reportPath, m_shotDir;
    QJsonArray m_steps;
    int m_step = -1;
    int m_op = 0;
    qint64 m_opStartedMs = 0;
    qint64 m_stepBoundMs = 0;
    bool m_busy = false;
    bool m_pending = false;  // a deferred action has not started yet
    bool m_shotTaken = false;
    bool m_finished = false;
    QElapsedTimer m_clock;
    qint64 m_stepStartedMs = 0;
    QPointer<QWidget> m_main;
    QPointer<QWidget> m_dialog;
    QString m_dialogClass;
    // Rows seen by a row wait and since when they are unchanged.
    int m_lastRows = -1;
    qint64 m_rowsSinceMs = 0;
    // xdotool: 0 not started, 1 running, 2 finished well. A file chooser:
    // how many times its name was typed, the chooser and when.
    int m_typing = 0;
    QPointer<QWidget> m_chooser;
    qint64 m_typedMs = 0;
    // Page shots: the page being photographed (-1: none), when, and the files so far.
    int m_shotPage = -1;
    qint64 m_shotAtMs = 0;
    QJsonArray m_shotFiles;
    QJsonObject m_values;
    QJsonArray m_messages;
    QJsonArray m_stepReports;
    QJsonObject m_current;
    QString m_failure;
};
