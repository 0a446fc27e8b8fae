// Any bytes as a device description file "ECR_DATA.DAT" through the decoder
// the readout and the folder load share. An ok outcome is only possible for a
// JSON object (in UTF-8 or Windows-1250) with a non-empty "ECR_DATA" object.
#include "R7EcrData.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>

#include <cstdint>
#include <cstdlib>

namespace {

bool hasEcrData(const QByteArray &bytes)
{
    QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject() && !document.isArray())
        document = QJsonDocument::fromJson(QTextCodec::codecForName("Windows-1250")->toUnicode(bytes).toUtf8());
    return document.isObject() && !document.object().value(QStringLiteral("ECR_DATA")).toObject().isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const R7EcrData ecr = R7EcrData::decode(bytes);
    if ((ecr.outcome == R7EcrData::Outcome::Ok) != hasEcrData(bytes))
        std::abort();
    if (ecr.outcome != R7EcrData::Outcome::Ok && (!ecr.uniq.isEmpty() || !ecr.mapId.isEmpty()))
        std::abort();
    ecr.signedType();
    ecr.unsignedType();
    ecr.message();
    return 0;
}
