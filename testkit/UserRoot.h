#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace testkit {

// A fresh per-user root for a child Qt program: HOME and the XDG folders
// (the runtime folder private, as Qt wants it) inside one temporary folder,
// the Polish UTF-8 locale, the Warsaw time zone and the given Qt platform;
// everything else inherited (sanitizer options among it). Removed with the
// object.
class UserRoot
{
public:
    explicit UserRoot(const QString &platform = QStringLiteral("offscreen"));

    bool isValid() const { return m_root.isValid(); }
    QString path() const { return m_root.path(); }
    QString path(const QString &relative) const { return m_root.path() + QLatin1Char('/') + relative; }
    // XDG_DATA_HOME, the parent of every per-user application folder.
    QString dataHome() const { return path(QStringLiteral("data")); }

    QProcessEnvironment environment;

private:
    QTemporaryDir m_root;
};

} // namespace testkit
