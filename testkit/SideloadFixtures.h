#pragma once

// Device-folder fixtures of the sideloader's and the readout's tests: the
// "ECR_DATA.DAT" variants a copied fiscal-memory folder may hold, with what a
// reader must make of each.

#include <QByteArray>
#include <QString>
#include <QVector>

namespace testkit {

struct EcrDataVariant
{
    enum Expect { Ok, Malformed, EmptyRoot, NoEcrData };
    const char *tag;
    QByteArray bytes;
    Expect expect;
    QString uniq;      // when Ok
    QString mapId;     // trimmed, when Ok
    quint32 type = 0;  // the number read from mapId, 0 when it is not one
};

// UTF-8 and Windows-1250 with Polish letters, "Map_id" " 12 " and "abc", a
// numeric "Map_id", an empty "Unique_number", an empty "ECR_DATA", an empty
// root, an array root and random bytes.
QVector<EcrDataVariant> ecrDataVariants();

} // namespace testkit
