#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// An xdg-open of the test's own, first on PATH while the object lives: the
// desktop's opener as the program finds it. It notes every path it is given
// and ends with the exit code asked for: 0 as an opener that opened it, 3 as
// xdg-open ends when no application opens the file's type. One that cannot
// start stands on PATH as an executable whose interpreter is missing.
//
// Changes the process's PATH: GUI thread, one at a time.
class R7StandInOpener
{
public:
    enum class Start { Runs, Fails };

    explicit R7StandInOpener(int exitCode, Start start = Start::Runs);
    ~R7StandInOpener(); // PATH as it was
    R7StandInOpener(const R7StandInOpener &) = delete;
    R7StandInOpener &operator=(const R7StandInOpener &) = delete;

    bool isReady() const;
    // The paths it was given, in order.
    QStringList givenPaths() const;

private:
    QTemporaryDir m_folder;
    QByteArray m_path;
    bool m_ready = false;
};
