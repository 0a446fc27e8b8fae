/*
 * Keeps the user's settings in memory, reads them from a JSON file and writes them back under the
 * same keys. loadSettings() records the path, has R7JsonRoot parse the file and passes the root
 * object to apply(), which checks the type of each value and puts a default in place of an
 * unusable one. save() builds a fresh object from the members and replaces the file at the
 * recorded path. Two free functions at the end convert names to Base64 and back, leaving plain
 * text as it is.
 */
#include "R7Settings.h"

#include "R7JsonRoot.h"
#include "R7Log.h"

#include <EtherLink.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <climits>
#include <cmath>

namespace {

// Lower bound of the trace level, applied by both the setter and apply(): -15 is stored as -10.
const int kLowestTraceLevel = -10;
const char kDefaultPlace[] = "Warszawa";
const char *const kDefaultDeviceQueryAddress = travek_proto::kDefaultDeviceAddress;
const char kDefaultFont[] = "Liberation Mono";
// The key in m_sortOrders of the one list whose order goes to the file.
const char kDocumentsList[] = "documents";

// The readers give the key's default for a missing key or another JSON type;
// a number that is not a whole int counts as another type.
int readInt(const QJsonValue &value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    // The range is checked before the cast, because converting a double that int cannot hold is
    // undefined. 10.0 passes as 10; 2.5 and 3000000000 give the fallback.
    if (std::floor(number) != number || number < double(INT_MIN) || number > double(INT_MAX))
        return fallback;
    return int(number);
}

bool readBool(const QJsonValue &value, bool fallback)
{
    return value.isBool() ? value.toBool() : fallback;
}

QString readText(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

// Repeats a short write until every byte is written or the write fails, so
// the failure (and its reason) reaches the file object.
bool writeAll(QSaveFile &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        // Zero counts as a failure too; otherwise a device that takes nothing would keep the loop
        // running for ever.
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

QJsonObject pair(const char *first, int a, const char *second, int b)
{
    return QJsonObject{{QLatin1String(first), a}, {QLatin1String(second), b}};
}

} // namespace

// The same two defaults that apply() falls back to, so both texts are set even when no file could
// be loaded.
R7Settings::R7Settings()
    : m_reportPlace(QLatin1String(kDefaultPlace))
    , m_deviceQueryAddress(QLatin1String(kDefaultDeviceQueryAddress))
{
}

void R7Settings::setTraceLevel(int level)
{
    m_traceLevel = qMax(level, kLowestTraceLevel);
}

QString R7Settings::fontName(bool alternative) const
{
    // The argument can ask for the alternative font for one call, but passing false does not
    // override the stored setting.
    return (m_useAlternativeFont || alternative) ? m_alternativeFont : QString::fromLatin1(kDefaultFont);
}

bool R7Settings::loadJson(const QString &path, QJsonObject &object)
{
    return R7JsonRoot::load(path, object);
}

bool R7Settings::loadSettings(const QString &path)
{
    // Recorded before the load, so that after a missing or broken file save() still knows where to
    // write. A failed load leaves the other members as they were.
    m_path = path;
    QJsonObject root;
    if (!loadJson(path, root))
        return false;
    apply(root);
    return true;
}

// A missing top-level value resets its member to the default, but a missing "sort_dokumenty" or
// "okno_glowne" group leaves its members alone. Loading a second file without "timeout_odczytu"
// therefore sets 10 again, while one without "okno_glowne" keeps the window's size.
void R7Settings::apply(const QJsonObject &root)
{
    m_traceLevel = qMax(readInt(root.value(QLatin1String("sledzenie_poziom")), 0), kLowestTraceLevel);
    m_tracingEnabled = readBool(root.value(QLatin1String("sledzenie_wlaczone")), false);
    m_commTracing = readBool(root.value(QLatin1String("sledzenie_komunikacji")), false);
    m_readTimeout = readInt(root.value(QLatin1String("timeout_odczytu")), 10);
    m_reportPlace = readText(root.value(QLatin1String("raport_miejsce")));
    if (m_reportPlace.isEmpty())
        m_reportPlace = QLatin1String(kDefaultPlace);
    m_reportFolder = readText(root.value(QLatin1String("raport_katalog")));
    m_loadFolder = readText(root.value(QLatin1String("laduj_katalog")));
    m_exportFolder = readText(root.value(QLatin1String("eksportuj_katalog")));
    // The resolved folder is stored, not a marker for the default, so the next save() writes that
    // path into the file.
    if (m_reportFolder.isEmpty())
        m_reportFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    m_reportFormat = readInt(root.value(QLatin1String("raport_rodzaj")), 0);
    m_lastAddress = readText(root.value(QLatin1String("ostatni_adres")));
    m_deviceQueryAddress = readText(root.value(QLatin1String("adres_zapytania_urzadzenia")));
    if (m_deviceQueryAddress.isEmpty())
        m_deviceQueryAddress = QLatin1String(kDefaultDeviceQueryAddress);
    m_reportWithoutGraphics = readBool(root.value(QLatin1String("raport_bez_grafik")), false);
    m_useAlternativeFont = readBool(root.value(QLatin1String("uzyj_czcionki_alternatywnej")), false);
    m_alternativeFont = readText(root.value(QLatin1String("czcionka_alternatywna")));

    if (root.contains(QLatin1String("sort_dokumenty"))) {
        // toObject() gives an empty object for another JSON type, so both fields then become 0.
        const QJsonObject sort = root.value(QLatin1String("sort_dokumenty")).toObject();
        SortOrder &documents = m_sortOrders[QLatin1String(kDocumentsList)];
        documents.order = readInt(sort.value(QLatin1String("porzadek")), 0);
        documents.column = readInt(sort.value(QLatin1String("kolumna")), 0);
    }

    if (root.contains(QLatin1String("okno_glowne"))) {
        const QJsonObject window = root.value(QLatin1String("okno_glowne")).toObject();
        m_mainWindowMaximized = readBool(window.value(QLatin1String("zmaksymalizowane")), false);
        if (window.contains(QLatin1String("rozmiar"))) {
            const QJsonObject size = window.value(QLatin1String("rozmiar")).toObject();
            m_mainWindowSize = QSize(readInt(size.value(QLatin1String("w")), 0),
                                     readInt(size.value(QLatin1String("h")), 0));
        }
        if (window.contains(QLatin1String("pozycja"))) {
            const QJsonObject position = window.value(QLatin1String("pozycja")).toObject();
            m_mainWindowPosition = QPoint(readInt(position.value(QLatin1String("x")), 0),
                                          readInt(position.value(QLatin1String("y")), 0));
        }
        if (window.contains(QLatin1String("splitter"))) {
            // Cleared first, so that a second load replaces the sizes instead of appending to
            // them. An unusable item becomes 0 and keeps its place.
            m_splitterSizes.clear();
            const QJsonArray sizes = window.value(QLatin1String("splitter")).toArray();
            for (const QJsonValue &size : sizes)
                m_splitterSizes.append(readInt(size, 0));
        }
    }
}

// The root starts empty, so keys that apply() does not know disappear from the file. A new setting
// needs its key both here and in apply().
bool R7Settings::save()
{
    QJsonObject root;
    root.insert(QLatin1String("adres_zapytania_urzadzenia"), m_deviceQueryAddress);
    root.insert(QLatin1String("czcionka_alternatywna"), m_alternativeFont);
    root.insert(QLatin1String("eksportuj_katalog"), m_exportFolder);
    root.insert(QLatin1String("laduj_katalog"), m_loadFolder);
    QJsonArray splitter;
    for (int size : qAsConst(m_splitterSizes))
        splitter.append(size);
    root.insert(QLatin1String("okno_glowne"),
                QJsonObject{{QLatin1String("pozycja"),
                             pair("x", m_mainWindowPosition.x(), "y", m_mainWindowPosition.y())},
                            {QLatin1String("rozmiar"),
                             pair("h", m_mainWindowSize.height(), "w", m_mainWindowSize.width())},
                            {QLatin1String("splitter"), splitter},
                            {QLatin1String("zmaksymalizowane"), m_mainWindowMaximized}});
    root.insert(QLatin1String("ostatni_adres"), m_lastAddress);
    root.insert(QLatin1String("raport_bez_grafik"), m_reportWithoutGraphics);
    root.insert(QLatin1String("raport_katalog"), m_reportFolder);
    root.insert(QLatin1String("raport_miejsce"), m_reportPlace);
    root.insert(QLatin1String("raport_rodzaj"), m_reportFormat);
    root.insert(QLatin1String("sledzenie_komunikacji"), m_commTracing);
    root.insert(QLatin1String("sledzenie_poziom"), m_traceLevel);
    root.insert(QLatin1String("sledzenie_wlaczone"), m_tracingEnabled);
    // A search that inserts nothing: with no order set, the group is left out of the file.
    const auto documents = m_sortOrders.constFind(QLatin1String(kDocumentsList));
    if (documents != m_sortOrders.constEnd())
        root.insert(QLatin1String("sort_dokumenty"),
                    pair("kolumna", documents->column, "porzadek", documents->order));
    root.insert(QLatin1String("timeout_odczytu"), m_readTimeout);
    root.insert(QLatin1String("uzyj_czcionki_alternatywnej"), m_useAlternativeFont);

    // A cut file would lose every setting at the next start: write a new file
    // and rename it over the old one. A folder that allows no new file but
    // holds a writable settings file is still written in place.
    QSaveFile file(m_path);
    file.setDirectWriteFallback(true);
    // Unbuffered and byte-counted: a buffered QFileDevice takes a write cut
    // short by a full disk or a size limit for a whole one.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && writeAll(file, QJsonDocument(root).toJson(QJsonDocument::Indented)) && file.commit())
        return true;
    // Any of the three steps may have failed. After a failed write commit() is not reached, and a
    // QSaveFile working on a temporary file discards it, so the old settings stay.
    R7LOG(-10) << "Cannot save to: " << file.fileName() << " resaon: " << file.errorString();
    return false;
}

// Goes through UTF-8, so every letter survives and the result is plain ASCII: "Ala" becomes
// "QWxh".
QString nameToBase64(const QString &name)
{
    return QString::fromLatin1(name.toUtf8().toBase64());
}

QString nameFromBase64(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // Names written before encoding was introduced are plain text; only the
    // exact form nameToBase64 writes, of text a user could have typed, is
    // taken as encoded.
    const QByteArray stored = text.toLatin1();
    // toLatin1() loses characters outside Latin-1, so a name such as "Łódź" differs here and is
    // returned as plain text.
    if (QString::fromLatin1(stored) != text)
        return text;
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(stored, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again catches forms the encoder never writes: "QQ" without padding stays as it is,
    // since "A" encodes to "QQ==".
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok || decoded.decoded.toBase64() != stored)
        return text;
    const QString name = QString::fromUtf8(decoded.decoded);
    // Bytes that are not UTF-8 do not survive the round trip. The plain name "Anna" is valid
    // Base64 for 02 79 DA, but DA opens a sequence that never ends, so "Anna" is kept.
    if (name.isEmpty() || name.toUtf8() != decoded.decoded)
        return text;
    // Checked by code point, so a surrogate pair is judged as one character. "AAAA" decodes to
    // three NUL characters, valid UTF-8 but not printable, and so stays "AAAA".
    for (uint c : name.toUcs4()) {
        if (!QChar::isPrint(c) && !QChar::isSpace(c))
            return text;
    }
    return name;
}
