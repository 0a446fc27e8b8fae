// The model's JSON form as anyone may edit it: parsed and given to fromJson,
// then written back and listed.

#include "R7fm.h"

#include <QJsonDocument>
#include <QString>
#include <QTextStream>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    R7fm fm;
    fm.fromJson(doc.object());
    fm.toJson();
    QString text;
    QTextStream out(&text);
    out << fm;
    return 0;
}
