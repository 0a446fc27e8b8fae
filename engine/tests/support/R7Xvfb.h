#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// Runs a widget test, or a part of one, on a real X server of its own: Xvfb
// started through xvfb-run with one screen of a given size in pixels. The
// offscreen platform's screen has a fixed size; what Qt does with a window
// on a small or scaled screen shows only on a screen of that size.
//
// The program runs on the xcb platform without GL, in a session of its own
// (ended whole when it outlives its time), with R7_XVFB_CHILD set, so that a
// test can tell that it runs inside.
namespace r7xvfb {

using Environment = std::vector<std::pair<QString, QString>>;

// The exit code of the program (-1: it could not start, was killed or ran
// longer than seconds). Its standard output and error go to outputFile, or
// to this process's own when that is empty.
int run(const QSize &screen, const QString &program, const QStringList &arguments, const Environment &environment,
    const QString &outputFile, int seconds);

// Inside such a run.
bool isChild();

} // namespace r7xvfb
