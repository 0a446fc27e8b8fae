/*
 * Sets up the process environment for a test, all in the constructor: temporary root, variables,
 * folders, then the C locale. The first step that fails stores a problem and ends the constructor,
 * and isReady() just asks whether that text is empty. The path methods all derive from the root,
 * so the variables and the folders created cannot differ. The destructor removes the root but
 * leaves the variables set.
 */
#include "R7TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <sys/stat.h>

namespace {

void setVariable(const char *name, const QString &value)
{
    ::setenv(name, value.toLocal8Bit().constData(), 1);
}

// Qt warns about a runtime folder that is not private to the user.
bool makePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // Needed even after a successful mkdir, whose mode is cut by the umask; a folder that already
    // existed keeps its old mode until here.
    return ::chmod(native.constData(), 0700) == 0;
}

} // namespace

struct R7TestEnvironment::Private
{
    // The X's are replaced by random characters, so tests running side by side get separate roots.
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/r7guitest-XXXXXX")};
    QString problem;

    QString path(const char *name) const { return root.path() + QLatin1Char('/') + QLatin1String(name); }
};

R7TestEnvironment::R7TestEnvironment()
    : d(std::make_unique<Private>())
{
    if (!d->root.isValid()) {
        d->problem = QStringLiteral("cannot create a temporary root: %1").arg(d->root.errorString());
        return;
    }

    // A platform chosen from outside is kept, such as the xcb that r7xvfb::run passes to its
    // child.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A test that runs a part of itself on a scaled screen asks for the
    // scale through R7_TEST_SCALE_FACTOR (r7xvfb::run).
    const QByteArray scale = qgetenv("R7_TEST_SCALE_FACTOR");
    ::setenv("QT_SCALE_FACTOR", scale.isEmpty() ? "1" : scale.constData(), 1);
    ::setenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0", 1);
    ::setenv("TZ", "Europe/Warsaw", 1);
    ::tzset();
    ::setenv("LC_ALL", "pl_PL.UTF-8", 1);
    ::setenv("LANG", "pl_PL.UTF-8", 1);
    ::setenv("LANGUAGE", "pl", 1);

    setVariable("HOME", home());
    setVariable("XDG_DATA_HOME", dataHome());
    setVariable("XDG_CONFIG_HOME", configHome());
    setVariable("XDG_CACHE_HOME", cacheHome());
    setVariable("XDG_RUNTIME_DIR", runtimeDir());
    const QDir dir;
    // The chain stops at the first failure. makePrivateFolder creates a single level, which is
    // enough because the runtime folder lies directly under the existing root.
    if (!dir.mkpath(home()) || !dir.mkpath(dataHome()) || !dir.mkpath(configHome()) || !dir.mkpath(cacheHome())
        || !makePrivateFolder(runtimeDir())) {
        d->problem = QStringLiteral("cannot create the per-user folders under %1").arg(root());
        return;
    }

    // The empty name makes setlocale read the LC_ALL set above, so this must come after it. It
    // returns null when the locale is missing; the codeset check also rejects one that loads with
    // another encoding.
    if (!std::setlocale(LC_ALL, "") || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        d->problem = QStringLiteral("the locale pl_PL.UTF-8 is not installed (scripts/install-deps.sh generates it)");
        return;
    }
}

R7TestEnvironment::~R7TestEnvironment() = default;

bool R7TestEnvironment::isReady() const
{
    return d->problem.isEmpty();
}

QString R7TestEnvironment::problem() const
{
    return d->problem;
}

QString R7TestEnvironment::root() const
{
    return d->root.path();
}

QString R7TestEnvironment::home() const
{
    return d->path("home");
}

QString R7TestEnvironment::dataHome() const
{
    return d->path("home/.local/share");
}

QString R7TestEnvironment::configHome() const
{
    return d->path("home/.config");
}

QString R7TestEnvironment::cacheHome() const
{
    return d->path("home/.cache");
}

QString R7TestEnvironment::runtimeDir() const
{
    return d->path("runtime");
}
