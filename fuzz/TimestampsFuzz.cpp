// Any bytes as "timestamps.json": load, then look a few names up. QJsonDocument
// is the oracle: a file it refuses is refused, and a table taken is the one
// Qt's reading of the same bytes gives, name for name.
#include "R7KELTimestampDB.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Qt's reading decodes a text without an escape with QString::fromUtf8, which
// drops a leading byte-order mark, and a text with one character by
// character, keeping it. Each text value of the input gets a last character
// that tells which way it went: U+E000 (as raw UTF-8, so that the way is not
// changed) after a text with an escape, U+E001 after one without. Keys are
// left alone, so that the document's shape is the same. Only for input Qt
// took: its texts are then whole.
const char kEscaped[] = "\xEE\x80\x80";
const char kPlain[] = "\xEE\x80\x81";

QByteArray tagTexts(const QByteArray &json)
{
    QByteArray tagged;
    int i = 0;
    while (i < json.size()) {
        if (json[i] != '"') {
            tagged += json[i++];
            continue;
        }
        const int start = i++;
        bool escaped = false;
        while (i < json.size() && json[i] != '"') {
            if (json[i] == '\\') {
                escaped = true;
                ++i;
            }
            ++i;
        }
        int after = i + 1;
        while (after < json.size()
            && (json[after] == ' ' || json[after] == '\t' || json[after] == '\n' || json[after] == '\r'))
            ++after;
        tagged += json.mid(start, i - start);
        if (after >= json.size() || json[after] != ':')
            tagged += escaped ? kEscaped : kPlain;
        tagged += '"';
        i = std::min(i + 1, int(json.size()));
    }
    return tagged;
}

// The elements Qt's reading keeps: an "f" and a whole time from 1 to 2^53,
// the later element of a name winning. Each element is taken as Qt hands it
// over, whatever kind its "f" and "t" are (the last of duplicate keys
// counts); an "f" that is no text reads as an empty name, as QJsonValue's
// toString() gives it. Names as the program decodes them, as it decodes an
// archive's entry names: QString::fromUtf8 once, which drops a leading
// byte-order mark. A text without an escape Qt decoded so already; a text
// with one is decoded once more (past a NUL too).
QHash<QString, qint64> qtTable(const QJsonArray &table)
{
    QHash<QString, qint64> rows;
    for (const QJsonValue &element : table) {
        const QJsonObject object = element.toObject();
        const QJsonValue t = object.value(QLatin1String("t"));
        const double seconds = t.toDouble();
        if (!object.contains(QLatin1String("f")) || !t.isDouble() || !(seconds >= 1 && seconds <= 9007199254740992.0)
            || std::floor(seconds) != seconds)
            continue;
        const QJsonValue f = object.value(QLatin1String("f"));
        QString name = f.toString();
        if (f.isString()) {
            // tagTexts() gave every text value its tag.
            const bool escaped = name.endsWith(QString::fromUtf8(kEscaped));
            if (!escaped && !name.endsWith(QString::fromUtf8(kPlain)))
                std::abort(); // the tags went wrong, not the program
            name.chop(1);
            if (escaped) {
                const QByteArray utf8 = name.toUtf8();
                name = QString::fromUtf8(utf8.constData(), utf8.size());
            }
        }
        rows.insert(name.toUpper(), qint64(seconds));
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    R7KELTimestampDB db;
    const bool loaded = db.load(bytes);
    db.lookup(QStringLiteral("1/EJ0/DOC/0/00/00/00000001.BIN"));
    db.lookup(QString());

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (!loaded)
        return 0; // stricter than Qt by design, or a table of the wrong shape
    const QJsonValue table = document.object().value(QLatin1String("timestampdb"));
    if (error.error != QJsonParseError::NoError || !table.isArray())
        std::abort();
    const QJsonDocument tagged = QJsonDocument::fromJson(tagTexts(bytes), &error);
    if (error.error != QJsonParseError::NoError)
        std::abort();
    const QHash<QString, qint64> rows = qtTable(tagged.object().value(QLatin1String("timestampdb")).toArray());
    if (db.size() != rows.size())
        std::abort();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (db.lookup(it.key()) != it.value())
            std::abort();
    }
    return 0;
}
