// Opening a device, as the main window does before it reads the folder, in a
// process of its own, so that a test can fail its system calls from outside
// (strace):
//   settle_runner FOLDER [index]
// Runs R7FolderRecovery::settleMarked on the folder once and prints
// "<outcome> <message>" on standard output, the outcome as the number of
// R7FolderRecovery::Outcome. With "index", a folder that settled has its
// index's version checked next, as opening does, on a second line:
// "<check> <message>", the number of R7ProtMem::VersionCheck. What it logged
// at level 4 goes to standard error. Exits with 0.
#include "R7FolderRecovery.h"

#include <R7ProtMem.h>

#include "LogCapture.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && (args.size() != 3 || args.at(2) != QLatin1String("index")))
        return 100;
    testkit::LogCapture log(4);
    QString message;
    const R7FolderRecovery::Outcome outcome = R7FolderRecovery::settleMarked(args.at(1), &message);
    std::printf("%d %s\n", int(outcome), message.toUtf8().constData());
    if (args.size() == 3 && R7FolderRecovery::settled(outcome)) {
        const R7ProtMem::VersionCheck check = R7ProtMem::versionCheck(args.at(1), &message);
        std::printf("%d %s\n", int(check), check == R7ProtMem::VersionCheck::Usable ? "" : message.toUtf8().constData());
    }
    std::fflush(stdout);
    for (const QString &line : log.messages())
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    return 0;
}
