/*
 * Creates the per-user folders in a temporary directory and points a copy of the current
 * environment at them. The calling process keeps its own settings; the caller hands the
 * environment member to the child it starts.
 */
#include "UserRoot.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace testkit {

UserRoot::UserRoot(const QString &platform)
    : environment(QProcessEnvironment::systemEnvironment())
{
    // Without a folder, environment stays a plain copy of the inherited one, so check isValid()
    // before starting a child.
    if (!m_root.isValid())
        return;
    for (const char *folder : {"home", "data", "config", "cache", "runtime"})
        QDir().mkpath(path(QLatin1String(folder)));
    ::chmod(QFile::encodeName(path(QStringLiteral("runtime"))).constData(), 0700);
    environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("pl_PL.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("pl_PL.UTF-8"));
    // LANGUAGE outranks LC_ALL when gettext picks translations, so an inherited value could bring
    // back another language.
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Warsaw"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
}

} // namespace testkit
