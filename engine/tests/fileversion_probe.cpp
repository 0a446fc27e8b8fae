// Prints the version record of this very program (and its build texts) as
// JSON. With --log the log sink is started first, at level 10 with console
// echo, so the record's failure lines reach standard error.
#include "CGlobalDebugFileHandler.h"
#include "R7FileVersion.h"
#include "r7_build_info.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>

namespace {

QJsonArray numbers(const R7FileVersion::v &version)
{
    return QJsonArray{version.major, version.minor, version.third, version.fourth};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--log") == 0) {
        CGlobalDebugFileHandler::GlobalInitialize();
        CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
        QMap<QString, QString> noSubsystems;
        sink->InitializeHashes(noSubsystems);
        sink->SetLogLevel(10);
        sink->setConsoleOutStatus(1);
    }
    const R7FileVersion version;
    const QJsonObject out{
        {QStringLiteral("productName"), version.getProductName()},
        {QStringLiteral("fileVersion"), numbers(version.fileVersion())},
        {QStringLiteral("productVersion"), numbers(version.productVersion())},
        {QStringLiteral("revision"), QString::fromUtf8(r7build::revision)},
        {QStringLiteral("date"), QString::fromUtf8(r7build::date)},
        {QStringLiteral("tag"), QString::fromUtf8(r7build::tag)},
    };
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    CGlobalDebugFileHandler::GlobalFinalize();
    return 0;
}
