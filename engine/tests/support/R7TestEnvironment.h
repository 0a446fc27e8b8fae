#pragma once

#include <QString>

#include <memory>

// Pins what a widget test may depend on before the QApplication exists: the
// offscreen platform (unless the test runs on an X server of its own,
// R7Xvfb.h) at scale 1 (unless R7_TEST_SCALE_FACTOR says otherwise), the
// Polish UTF-8 locale, the Warsaw time zone
// and every per-user folder (HOME and the XDG folders) inside one temporary
// root, removed when the object dies. Production code keeps its real
// QStandardPaths logic; it simply finds these folders.
//
// Build it first thing in main, before any thread or Qt object exists: it
// changes the process environment.
class R7TestEnvironment
{
public:
    R7TestEnvironment();
    ~R7TestEnvironment();
    R7TestEnvironment(const R7TestEnvironment &) = delete;
    R7TestEnvironment &operator=(const R7TestEnvironment &) = delete;

    // False, with the reason, when a test must not run under this environment
    // (no temporary root, or the Polish UTF-8 locale is not installed).
    bool isReady() const;
    QString problem() const;

    QString root() const;
    QString home() const;
    QString dataHome() const;   // XDG_DATA_HOME
    QString configHome() const; // XDG_CONFIG_HOME
    QString cacheHome() const;  // XDG_CACHE_HOME
    QString runtimeDir() const; // XDG_RUNTIME_DIR, mode 0700

private:
    struct Private;
    std::unique_ptr<Private> d;
};
