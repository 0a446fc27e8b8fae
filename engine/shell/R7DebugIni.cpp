/*
 * Reads the debug switches from an INI file into a plain value, then passes level, console and
 * subsystems to a log sink on request. Each key goes through text, which undoes the splitting at
 * commas, and numeric ones on through number.
 */
#include "R7DebugIni.h"

#include "CGlobalDebugFileHandler.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {

// QSettings splits an unquoted value at its commas ("debugsystems=all,-main"),
// which would turn the subsystem list into an empty text; join it back.
QString text(const QSettings &ini, const QString &key, const QString &fallback)
{
    const QVariant value = ini.value(key, fallback);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// Text that is no whole number gives 0, not the fallback: "debuglevel=abc" reads as 0, a missing
// key as 99.
int number(const QSettings &ini, const QString &key, const QString &fallback)
{
    return text(ini, key, fallback).toInt();
}

} // namespace

R7DebugIni R7DebugIni::read(const QString &path)
{
    R7DebugIni result;
    // A missing path or a folder gives the defaults, with present left false.
    if (!QFileInfo(path).isFile())
        return result;
    result.present = true;
    const QSettings ini(path, QSettings::IniFormat);
    // Any nonzero number switches it on, -1 too; the word "true" reads as 0 and leaves it off.
    result.maintainer = number(ini, QStringLiteral("maintainer"), QStringLiteral("0")) != 0;
    result.debugGraphics = number(ini, QStringLiteral("debug_graphics"), QStringLiteral("0")) != 0;
    result.noFile = number(ini, QStringLiteral("debugnofile"), QStringLiteral("0")) != 0;
    result.level = number(ini, QStringLiteral("debuglevel"), QStringLiteral("99"));
    result.console = number(ini, QStringLiteral("debugconsole"), QStringLiteral("1"));
    result.systems = text(ini, QStringLiteral("debugsystems"), QStringLiteral("all"));
    result.port = number(ini, QStringLiteral("debugport"), QStringLiteral("0"));
    if (result.port != 0)
        result.ip = text(ini, QStringLiteral("debugip"), QStringLiteral("127.0.0.1"));
    return result;
}

void R7DebugIni::applyLogSettings(CGlobalDebugFileHandler &sink) const
{
    sink.SetLogLevel(level);
    sink.setConsoleOutStatus(console);
    sink.SetLogSystems(systems);
}
