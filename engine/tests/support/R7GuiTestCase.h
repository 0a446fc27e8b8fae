#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QApplication;
class QWidget;
class R7QtMessageTrap;
class R7ScriptedPrompts;
class R7TestEnvironment;

// Base of every widget test of the engine (run it with R7_GUI_TEST_MAIN).
// After each test function it fails that function when anything reached the
// user past the harness: a Qt warning nothing expected, a prompt nothing
// scripted or an answer nothing used, a URL opened past the prompt seam, a
// standard dialog shown past the seam (rejected at once), a modal dialog
// still open when the watchdog fired (rejected then; a background job's
// waiting dialog is left to the test, which waits for the job), or a replaced
// message trap. A test that provokes one of these on purpose takes it back out with
// messages().takeUnexpected(), prompts().takeFailures() or
// takeGuardReports().
//
// Derived classes use the hooks below; declaring initTestCase, init, cleanup
// or cleanupTestCase slots would hide the checks, so R7_GUI_TEST_MAIN refuses
// such a class.
class R7GuiTestCase : public QObject
{
    Q_OBJECT
public:
    explicit R7GuiTestCase(QObject *parent = nullptr);
    ~R7GuiTestCase() override;

protected:
    virtual void initCase() {}
    virtual void initEach() {}
    virtual void cleanupEach() {}
    virtual void cleanupCase() {}

    R7TestEnvironment &environment() const;
    R7QtMessageTrap &messages() const;
    R7ScriptedPrompts &prompts() const;

    // Saves what the widget shows as
    // <R7_ARTEFACT_DIR>/<test program>/<test function>-<name>.png and
    // returns the path (empty, with a warning, when it could not be written).
    QString saveArtefact(QWidget *widget, const QString &name);

    // Seconds until the watchdog rejects the modal dialogs still open, for
    // the current test function (30 by default).
    void setModalWatchdog(int seconds);

    // What the guard saw since the last call (standard dialogs and URLs past
    // the seam, dialogs the watchdog ended); clears it.
    QStringList takeGuardReports();

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

namespace r7guitest {

// The application a test runs in. make builds it once the environment is
// pinned (a QApplication when empty); prepare runs once the trap and the
// scripted prompts are in place, before the test object exists.
struct AppHooks
{
    std::function<std::unique_ptr<QApplication>(int &argc, char **argv)> make;
    std::function<void(QApplication &app)> prepare;
};

// The body of R7_GUI_TEST_MAIN: pins the environment, builds the
// application, installs the trap and the scripted prompts, runs the test.
int runGuiTest(int argc, char **argv, const std::function<std::unique_ptr<R7GuiTestCase>()> &make,
               const AppHooks &hooks = {});

// The reasons a test class cannot run under the harness (empty: none).
QString refusalFor(const QObject &test);

} // namespace r7guitest
