/*
 * Builds a cached device from fiscal-memory files and supplies handlers that answer the report
 * dialogs. writeFmDevice() generates the files in memory, packs them into the folder's archive,
 * writes the description and then rescans the cache, so the device is complete before it is
 * listed. The two dialog functions do not act themselves: they return closures to be called later
 * with the dialog that appeared.
 */
#include "MainReportsRig.h"

#include "DeviceActionsRig.h"
#include "DeviceBuilder.h"
#include "FmFiles.h"
#include "FmRecords.h"
#include "FmScenarios.h"
#include "R7CacheArchive.h"
#include "R7KELDiskCache.h"
#include "R7KELDiskCacheItem.h"
#include "R7KELReportParams.h"
#include "R7KELReportParamsDialog.h"
#include "ReportParamsDialog.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QUuid>

namespace reportrig {

namespace {

// 32 consecutive byte values, from 'A' (65) up to 96.
QByteArray checksumBytes()
{
    QByteArray b;
    for (int i = 0; i < 32; ++i)
        b.append(char('A' + i));
    return b;
}

} // namespace

QString writeFmDevice(const FmDevice &spec)
{
    // Type 104, layout 1 and flags 0x3d000 agree with the "layout1" row of mwtest::deviceTypes();
    // the description below repeats the type.
    testkit::FmBuilder fm(104, 1, 0x3d000);
    testkit::FmEcrData ecr;
    ecr.uniqueNumber = spec.uniq;
    ecr.mapId = QStringLiteral("104");
    ecr.fmChksum = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    ecr.factoryNumber = QStringLiteral("FAB-0001");
    fm.ecr(ecr);
    fm.certificate(1, testkit::DeviceBuilder::deviceACertificate());
    quint32 date = 760000000;
    if (spec.fiscal) {
        testkit::FmFiscalization record;
        record.nip = testkit::FmText("5260250995");
        record.currency = testkit::FmText("PLN");
        record.checksum = checksumBytes();
        fm.fiscalization(date, record);
    }
    for (quint16 number = 1; number <= 3; ++number) {
        testkit::FmDaily daily;
        daily.receipts = 2;
        daily.totalizers = {12300, 800, 0, 0, 0, 0, 0};
        daily.total = 13100;
        // The sale times use the date before it is advanced, so sales precede their report: the
        // first report has sales from 760003600 to 760007200 and is itself dated 760086400.
        daily.startSale = date + 3600;
        daily.endSale = date + 7200;
        fm.daily(date += 86400, number, daily);
    }
    QByteArray recIdx = fm.recIdx();
    QByteArray recData = fm.recData();
    QByteArray certDat = fm.certDat();
    QByteArray saleDat = fm.saleDat();
    // The long scenario replaces these four files whole, so the fiscal flag and the three reports
    // above no longer matter; ECR_DATA.DAT still comes from the builder and keeps the requested
    // number.
    if (spec.years > 0) {
        const testkit::FmScenarioFiles files = testkit::fmTenYears(spec.years);
        recIdx = files.recIdx;
        recData = files.recData;
        certDat = files.certDat;
        saleDat = files.saleDat;
    }
    const QString folder = QDir(devtest::cacheRoot()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(folder);
    R7CacheArchive::Writer writer;
    const QDateTime time(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    bool ok = writer.create(QDir(folder).filePath(QStringLiteral("cache")));
    // A file left out on request does not touch ok, so the device still counts as written.
    if (spec.recIdx)
        ok = ok && writer.add(QStringLiteral("FMEM/RECIDX.DAT"), recIdx, time);
    ok = ok && writer.add(QStringLiteral("FMEM/RECDATA.DAT"), recData, time)
         && writer.add(QStringLiteral("FMEM/CERT.DAT"), certDat, time)
         && writer.add(QStringLiteral("FMEM/ECR_DATA.DAT"),
                       spec.garbledEcr ? QByteArrayLiteral("{\"Uniq") : fm.ecrData(), time);
    if (spec.sale)
        ok = ok && writer.add(QStringLiteral("FMEM/SALE.DAT"), saleDat, time);
    ok = ok && writer.close();
    R7KELDiskCacheItem item;
    item.uniq = spec.uniq;
    item.type = 104;
    item.fm = true;
    if (!ok || !devtest::writeDescription(folder, item))
        return QString();
    devtest::cache()->query();
    return folder;
}

int runningThreads()
{
    // The kernel keeps one directory per thread here, the main thread included, so compare with an
    // earlier count rather than with zero.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

std::function<void(QDialog &)> cancelAndRecord(SeenDialog *seen)
{
    // The closure keeps the bare pointer, so the record must outlive the handler. For dialogs
    // other than the range dialog, kind is left as it was.
    return [seen](QDialog &dialog) {
        if (auto *params = qobject_cast<R7KELReportParamsDialog *>(&dialog)) {
            seen->type = QStringLiteral("range");
            seen->kind = params->params().reportType;
            dialog.findChild<QPushButton *>(QStringLiteral("m_cancelButton"))->click();
        } else if (qobject_cast<ReportParamsDialog *>(&dialog)) {
            seen->type = QStringLiteral("format");
            dialog.findChild<QPushButton *>(QStringLiteral("m_cancel"))->click();
        } else {
            seen->type = QString::fromLatin1(dialog.metaObject()->className());
            dialog.reject();
        }
    };
}

std::function<void(QDialog &)> acceptWith(const QString &format)
{
    // The name is captured by value, so the closure can outlive the caller's string. The format is
    // clicked first because OK closes the choice.
    return [format](QDialog &dialog) {
        dialog.findChild<QAbstractButton *>(format)->click();
        dialog.findChild<QPushButton *>(QStringLiteral("m_okButton"))->click();
    };
}

} // namespace reportrig
