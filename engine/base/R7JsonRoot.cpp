#include "R7JsonRoot.h"

#include "R7Log.h"

#include <QFile>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

constexpr qint64 kPiece = 64 * 1024;

} // namespace

bool R7JsonRoot::load(QIODevice *device, QJsonObject &out, qint64 maxBytes)
{
    // Read in small pieces: QIODevice::read(n) allocates all n bytes first,
    // and a rescan reads every folder's description.
    QByteArray bytes;
    for (;;) {
        const qint64 want = maxBytes < 0 ? kPiece : qMin<qint64>(kPiece, maxBytes + 1 - bytes.size());
        const QByteArray piece = device->read(want);
        if (piece.isEmpty())
            break;
        bytes += piece;
        if (maxBytes >= 0 && bytes.size() > maxBytes)
            break;
    }
    // Through QString: a byte sequence that is not UTF-8 becomes a
    // replacement character instead of failing the whole file, and a
    // byte-order mark an editor may have written is skipped.
    const QString text = QString::fromUtf8(bytes);
    if (maxBytes >= 0 && bytes.size() > maxBytes) {
        R7LOG(-10) << "Invalid json value: " << text.left(200) << " err: "
                   << "longer than " << (maxBytes >> 20) << " MiB";
        return false;
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (document.isNull() || document.isEmpty()) {
        R7LOG(-10) << "Invalid json value: " << text << " err: " << error.errorString();
        return false;
    }
    const QJsonObject root = document.object();
    if (root.isEmpty()) {
        R7LOG(-10) << "Empty JSON root object!";
        return false;
    }
    out = root;
    return true;
}

bool R7JsonRoot::load(const QString &path, QJsonObject &out, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        R7LOG(-10) << "Cannot open setting file: " << path;
        return false;
    }
    return load(&file, out, maxBytes);
}
