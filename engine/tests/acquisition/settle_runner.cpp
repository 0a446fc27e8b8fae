// Opening a device, as the main window does before it reads the folder, in a
// process of its own, so that a test can fail its system calls from outside
// (strace):
//   settle_runner FOLDER
// Runs R7FolderRecovery::settleMarked on the folder once and prints
// "<outcome> <message>" on standard output, the outcome as the number of
// R7FolderRecovery::Outcome. What it logged at level 4 goes to standard
// error. Exits with 0.
#include "R7FolderRecovery.h"

#include "LogCapture.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2)
        return 100;
    testkit::LogCapture log(4);
    QString message;
    const R7FolderRecovery::Outcome outcome = R7FolderRecovery::settleMarked(args.at(1), &message);
    std::printf("%d %s\n", int(outcome), message.toUtf8().constData());
    std::fflush(stdout);
    for (const QString &line : log.messages())
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    return 0;
}
