// Byte 0 picks the reader. Even: the rest is the settings file; loading any
// bytes must not crash, the settings dialog's level list must have an item
// for whatever level was stored, and what save() writes must load back to
// the same values. Odd: the rest is a stored device name; nameFromBase64 must take any
// text, and every printable name must come back from its encoded form.
#include "R7Settings.h"
#include "SettingsDialog.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// The values save() writes, as one comparable text.
QString savedValues(R7Settings &s)
{
    QStringList v;
    v << QString::number(s.traceLevel()) << QString::number(s.tracingEnabled()) << QString::number(s.commTracing())
      << QString::number(s.readTimeout()) << s.reportPlace() << s.reportFolder() << s.loadFolder() << s.exportFolder()
      << QString::number(s.reportFormat()) << s.lastAddress() << QString::number(s.reportWithoutGraphics())
      << QString::number(s.useAlternativeFont()) << s.fontName(true) << QString::number(s.mainWindowMaximized())
      << QString::number(s.mainWindowPosition().x()) << QString::number(s.mainWindowPosition().y())
      << QString::number(s.mainWindowSize().width()) << QString::number(s.mainWindowSize().height());
    for (int size : s.splitterSizes())
        v << QString::number(size);
    const auto documents = s.sortOrders().constFind(QStringLiteral("documents"));
    if (documents != s.sortOrders().constEnd())
        v << QStringLiteral("sort %1 %2").arg(documents->column).arg(documents->order);
    return v.join(QLatin1Char('|'));
}

void settingsFile(const QByteArray &bytes)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ustawienia.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();

    R7Settings loaded;
    loaded.loadSettings(path);
    // The item shown for the stored level: one of the three, and the first
    // whose level is not below the stored one unless none is.
    const int item = SettingsDialog::levelItemFor(loaded.traceLevel());
    if (item < 0 || item > 2 || (SettingsDialog::levelOfItem(item) < loaded.traceLevel() && item != 2)
        || (item > 0 && SettingsDialog::levelOfItem(item - 1) >= loaded.traceLevel()))
        std::abort();
    if (!loaded.save())
        std::abort();
    // Loading turns an empty report folder into the documents folder; a file
    // that did not load leaves the constructor's empty one to be saved.
    if (loaded.reportFolder().isEmpty())
        loaded.setReportFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    R7Settings again;
    if (!again.loadSettings(path) || savedValues(again) != savedValues(loaded))
        std::abort();
}

bool printable(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (uint c : text.toUcs4()) {
        if (!QChar::isPrint(c) && !QChar::isSpace(c))
            return false;
    }
    return true;
}

void deviceName(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    nameFromBase64(text);
    if (printable(text) && nameFromBase64(nameToBase64(text)) != text)
        std::abort();
}

} // namespace

// Qt 5.15's JSON parser leaks the earlier value of a key that repeats with a
// container value ({"a": {}, "a": 1}); the program reads the file once, so
// that costs a few bytes per start. Qt is built without frame pointers, so
// its stacks end inside QtCore: only leaks allocated there are ignored, a
// leak of our own still shows with our frame on top.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    if (data[0] % 2 == 0)
        settingsFile(rest);
    else
        deviceName(rest);
    return 0;
}
