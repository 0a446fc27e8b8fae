#pragma once

#include "r7kengine_export.h"

#include <QtGlobal>

class QIODevice;
class QJsonObject;
class QString;

// Reads a file whose root is a JSON object with at least one member (a
// device's "device.json", the user's settings), logging why a file is not
// one. Nothing is written to `out` on failure.
class R7KENGINE_EXPORT R7JsonRoot
{
public:
    // No bound on the file's size.
    static constexpr qint64 kAnySize = -1;

    // A file longer than `maxBytes` is refused before it is parsed.
    static bool load(QIODevice *device, QJsonObject &out, qint64 maxBytes = kAnySize);
    static bool load(const QString &path, QJsonObject &out, qint64 maxBytes = kAnySize);
};
