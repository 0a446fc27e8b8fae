/*
 * Writes the stored signature data of the chosen documents into a formatter as text 50 columns
 * wide. generateReport opens the device's cache archive, reads and parses the entries of
 * params->documents in list order and hands each parsed one to appendDocument, which prints a
 * heading and up to two hexadecimal blocks. Entries that fail are collected and listed after the
 * rest. The object keeps the params pointer for subtitle(), so the parameters must outlive the
 * last call to it.
 */
#include "SignatureReport.h"

#include "NameTables.h"
#include "R7CacheArchive.h"

#include <R7KELReportParams.h>
#include <R7ProtMemCodes.h>
#include <R7ProtMemFile.h>
#include <R7StringFormatter.h>

#include <QDir>

namespace {

constexpr int kWidth = 50;
constexpr int kHexIndent = 10;

// The label line, then the payload's hex in pieces of 40 behind 10 blanks.
void appendHexBlock(R7StringFormatter &out, const QString &label, const QByteArray &payload)
{
    out.Append(label);
    // The pieces are 40 digits long only because generateReport set the width to 50 beforehand: 50
    // less the indent of 10. A 32-byte payload gives 64 digits, so one line of 40 and one of 24.
    out.AppendWrapped(QString::fromLatin1(payload.toHex().toUpper()), out.width(), kHexIndent, false);
}

void appendDocument(R7StringFormatter &out, const NameTables &names, const R7ProtMemFile &file,
                    const QString &entry, bool layout2)
{
    out.AppendEmpty(1);
    const int number = file.number();
    out.AppFormatW(QStringLiteral("Rodzaj: %1").arg(names.typeName(file.type(), layout2)), QString());
    out.AppFormatW(QStringLiteral("Plik: %1").arg(entry),
                   QStringLiteral("Numer: %1").arg(number < 0 ? QStringLiteral("---") : QString::number(number)));
    // The two records are independent: either may be present alone, and the notice below appears
    // only when both are absent. The index is looked up only after contains() has confirmed the
    // record.
    const bool hasT = file.contains(pmcode::t);
    const bool hasM = file.contains(pmcode::m);
    if (hasT)
        appendHexBlock(out, QStringLiteral("RSA2048:"), file.gett(file.idxOf(pmcode::t)));
    if (hasM)
        appendHexBlock(out, QStringLiteral("SHA256:"), file.getm(file.idxOf(pmcode::m)));
    if (!hasT && !hasM)
        out.AppFormatC(QStringLiteral("*** Dokument nie ma podpisów.***"));
}

} // namespace

SignatureReport::SignatureReport() = default;
SignatureReport::~SignatureReport() = default;

QString SignatureReport::title() const
{
    return QStringLiteral("SYGNATURY PLIKÓW");
}

QString SignatureReport::subtitle() const
{
    return QStringLiteral("Numer unikatowy: %1").arg(m_params ? m_params->uniqueNumber : QString());
}

int SignatureReport::generateReport(R7KELReportParams *params, R7StringFormatter *formatter)
{
    m_flag = false;
    m_params = params;
    m_formatter = formatter;
    // Null arguments also return 1, but leave m_errorText as it was; only a failed open sets a
    // message.
    if (!params || !formatter)
        return 1;
    formatter->setWidth(kWidth);

    const QString path = QDir(params->deviceFolder).filePath(QStringLiteral("cache"));
    R7CacheArchive archive;
    if (!archive.open(path)) {
        m_errorText = QStringLiteral("Nie można otworzyć pliku archiwum danych: %1").arg(path);
        return 1;
    }
    formatter->AppFormatC(QStringLiteral("------PODPISY PLIKÓW-------"));

    const NameTables names;
    const bool layout2 = params->deviceDescription.eclayout() == 2;
    QStringList skipped;
    for (const auto &reference : qAsConst(params->documents)) {
        const QString &entry = reference.second;
        const std::optional<QByteArray> bytes = archive.read(entry);
        R7ProtMemFile file;
        // The empty optional must be tested first, since the parse dereferences it. A fresh
        // R7ProtMemFile per entry keeps one document's records out of the next.
        if (!bytes || !file.parse(*bytes, params->deviceDescription)) {
            skipped << entry;
            continue;
        }
        appendDocument(*formatter, names, file, entry, layout2);
    }

    if (!skipped.isEmpty()) {
        formatter->AppendEmpty(1);
        formatter->AppFormatC(QStringLiteral("--------BŁĘDY--------"));
        formatter->Append(QStringLiteral("Pominięto pliki z powodu problemów"));
        formatter->Append(QStringLiteral("z ich załadowaniem:"));
        for (const QString &entry : qAsConst(skipped))
            formatter->Append(entry);
    }
    formatter->AppendEmpty(1);
    formatter->AppFormatC(QStringLiteral("--------KONIEC--------"));
    // Skipped entries do not change the result: it is 0 even when none of the documents could be
    // read.
    return 0;
}
