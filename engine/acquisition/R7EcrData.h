#pragma once

#include "r7kengine_export.h"

#include <QString>

class QByteArray;

// The device description file "ECR_DATA.DAT" as the readout and the folder
// load read it: UTF-8 JSON, else the same bytes as Windows-1250 text. Only
// the two keys that identify the device are taken; each caller reads the
// type its own way (signedType / unsignedType).
//
// A value; decode() is reentrant.
class R7KENGINE_EXPORT R7EcrData
{
public:
    enum class Outcome {
        Ok,
        Malformed, // no JSON in either encoding; errorText holds the second parser's text
        EmptyRoot, // "Kod: 1"
        NoEcrData, // no non-empty "ECR_DATA" object: "Kod: 2"
    };

    // Logs "Invalid json value: …" or "Empty JSON root object!" at -10 on failure.
    static R7EcrData decode(const QByteArray &bytes);

    // The Polish text of a failed outcome, empty for Ok.
    QString message() const;

    // "Map_id" as a number, 0 when the text is not one.
    qint32 signedType() const;
    quint32 unsignedType() const;

    Outcome outcome = Outcome::Malformed;
    QString errorText;
    QString uniq;  // "Unique_number" as is
    QString mapId; // "Map_id" trimmed
};
