// travek_kel: the program the user starts. It carries the build's version
// block and build texts and hands everything else to the engine.
#include "AllocatorThresholds.h"
#include "R7BuiltInKeys.h"
#include "R7FileVersion.h"
#include "R7kengine.h"
#include "r7_build_info.h"

namespace {

// A build with the TEST ONLY demo keys says so wherever its build text shows.
QString buildText(bool shortForm)
{
    const QString marker = R7BuiltInKeys::keySetMarker();
    const QString revision = QString::fromUtf8(r7build::revision);
    const QString date = QString::fromUtf8(r7build::date);
    if (shortForm) {
        QString text = QStringLiteral("v=%1,d=%2").arg(revision, date);
        if (!marker.isEmpty())
            text += QLatin1Char(' ') + marker;
        return text;
    }
    QString text = QStringLiteral("%1\nData: %2\nTag: %3").arg(revision, date, QString::fromUtf8(r7build::tag));
    if (!marker.isEmpty())
        text += QLatin1Char('\n') + marker;
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything allocates. Where the allocator takes no thresholds only
    // the reports' speed depends on it, so the answer is not a failure.
    applyAllocatorThresholds();
    R7FileVersion record;
    return runApp(argc, argv, &buildText, &record);
}
