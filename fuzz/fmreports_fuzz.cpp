// The fiscal-memory reports over any model: the leading bytes choose the
// parameters, the device and the printing flags (layout in
// onlinereports/tests/FmReportSeeds.h), a slice becomes CERT.DAT and the rest
// is the model's editable JSON form. Each report must return, and its output
// must stay a bounded multiple of its input.

#include "R7DeviceDescriptionCatalog.h"
#include "R7KELReportParams.h"
#include "R7OnlineCertificatesReportFM.h"
#include "R7OnlineEventReportFM.h"
#include "R7OnlinePeriodReportFM.h"
#include "R7OnlineReducedTicketsReportFM.h"
#include "R7OnlineSaleReportFM.h"
#include "R7StringFormatter.h"
#include "R7VatTab.h"
#include "R7fm.h"
#include "R7fmRecordDaily.h"
#include "R7fmRecordFiscalize.h"
#include "R7fmRecordPTU.h"

#include "FmReportSeeds.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr quint32 kDeviceTypes[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 102, 103, 104, 105, 106, 107, 108, 109, 110, 200 };

// Byte 255 becomes the largest 32-bit number, so a range can reach past any small record number; 0
// to 254 stand for themselves.
quint32 number(quint8 byte)
{
    return byte == 0xFF ? 0xFFFFFFFFu : byte;
}

// Spends most byte values outside the small range: 0 gives -1, 1 to 28 give 0 to 27, 29 to 127
// stay as they are, and 128 up turn negative, so 200 gives -56.
int filter(quint8 byte)
{
    if (byte == 0)
        return -1;
    if (byte <= 28)
        return byte - 1;
    return qint8(byte);
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Report is deduced from the member pointer. The parameters are passed by value, so changes a
// report makes to them do not reach the next one, while the model is shared by reference across
// all runs.
template <typename Report>
void runReport(int (Report::*generate)(R7KELReportParams *, R7fm *, R7StringFormatter *), R7KELReportParams params,
               R7fm &fm, qint64 bound)
{
    Report report;
    R7StringFormatter out;
    (report.*generate)(&params, &fm, &out);
    report.title();
    report.subtitle();
    check(out.lines().size() <= bound);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The subtractions of the header size below are unsigned and would wrap on a shorter input.
    if (size < size_t(fmreportseeds::kHeaderSize))
        return 0;
    static R7DeviceDescriptionCatalog catalog;
    const quint8 flags = data[0];
    // Big-endian length, cut to what follows the header: bytes 1 and 2 ask for 258, but with 100
    // bytes left all 100 go to the certificates and the JSON is empty.
    const size_t certLength = qMin<size_t>(size_t(data[7]) << 8 | data[8], size - fmreportseeds::kHeaderSize);
    const auto *rest = reinterpret_cast<const char *>(data) + fmreportseeds::kHeaderSize;
    const QByteArray certDat(rest, int(certLength));
    // fromRawData does not copy, so this array is valid only while the input is, which covers the
    // whole call.
    const QByteArray json = QByteArray::fromRawData(rest + certLength, int(size - fmreportseeds::kHeaderSize - certLength));

    R7fm fm(&catalog);
    fm.setDeviceId(kDeviceTypes[data[5] % (sizeof kDeviceTypes / sizeof kDeviceTypes[0])]);
    fm.setUniq(QStringLiteral("FUZ 0000 0001"));
    fm.fromJson(QJsonDocument::fromJson(json).object());
    fm.getCertificates().parseCertificates(certDat);

    R7KELReportParams params;
    params.byDate = params.eventsByDate = flags & 1;
    params.summaryOnly = params.eventsSummaryOnly = flags & 2;
    params.numberFrom = params.eventsNumberFrom = number(data[1]);
    params.numberTo = params.eventsNumberTo = number(data[2]);
    const QDate base(2014, 1, 1);
    // Steps of 16 days stretch one byte from 2014-01-01 to 2025-03-04. The two ends are
    // independent, so the range may also run backwards.
    params.dateFrom = params.eventsDateFrom = QDateTime(base.addDays(16 * data[3]), QTime(0, 0));
    params.dateTo = params.eventsDateTo = QDateTime(base.addDays(16 * data[4]), QTime(0, 0));
    params.eventFilter = filter(data[6]);
    params.deviceDescription = fm.getThisDevice();

    // A key replacement may print a whole certificate, so the bound grows
    // with the certificate bytes for every entry.
    const qint64 entries = qint64(fm.size());
    // The 16 keeps room for fixed lines when the model is empty: 200 * 16 + 1 = 3201. With 10
    // entries, 2 sale items, 1 certificate and 1000 certificate bytes it is 200 * 29 + 51 * 11 =
    // 6361.
    const qint64 bound = 200 * (entries + qint64(fm.getSaleItems().size()) + fm.getCertificates().count() + 16)
        + (qint64(certDat.size()) / 20 + 1) * (entries + 1);
    runReport(&R7OnlinePeriodReportFM::generatePeriodReport, params, fm, bound);
    runReport(&R7OnlineEventReportFM::generateEventReport, params, fm, bound);
    runReport(&R7OnlineSaleReportFM::generateSaleReport, params, fm, bound);
    runReport(&R7OnlineCertificatesReportFM::generateCertificatesReport, params, fm, bound);
    runReport(&R7OnlineReducedTicketsReportFM::generateReport, params, fm, bound);

    const bool compact = flags & 4, invoices = flags & 8, fees = flags & 16, omit = flags & 32, noHeader = flags & 64,
               ratesChanged = flags & 128;
    const tVatTab fallback = toTab(std::vector<quint16>());
    for (auto it = fm.cbegin(); it != fm.cend(); ++it) {
        // A new formatter for each record makes the limit of 200 lines apply to that record alone;
        // kinds not matched below print nothing.
        R7StringFormatter out;
        if (const auto daily = std::dynamic_pointer_cast<R7fmRecordDaily>(it->record)) {
            R7OnlinePeriodReportFM::printDaily(&out, true, *daily, it->number, QStringLiteral("PLN"), fallback,
                                               ratesChanged, compact, invoices, fees, omit, noHeader, flags & 1);
        } else if (const auto ptu = std::dynamic_pointer_cast<R7fmRecordPTU>(it->record)) {
            R7OnlinePeriodReportFM::BFPrnVatSection(&out, toTab(*ptu));
        } else if (const auto fiscal = std::dynamic_pointer_cast<R7fmRecordFiscalize>(it->record)) {
            R7OnlinePeriodReportFM::BFPrnVatSection(&out, toTab(fiscal->vatTab()));
        }
        check(out.lines().size() <= 200);
    }
    // Rate tables of any length, as journal rate words come.
    for (size_t n = 0; n <= 10; ++n) {
        std::vector<quint16> codes;
        // The codes reuse the input from its first byte, header included, as big-endian pairs. The
        // size test stops at the last whole pair, so a short input gives fewer than n codes, and n
        // = 0 tries the empty table.
        for (size_t i = 0; i < n && 2 * i + 1 < size; ++i)
            codes.push_back(quint16(data[2 * i] << 8 | data[2 * i + 1]));
        R7StringFormatter out;
        R7OnlinePeriodReportFM::BFPrnVatSection(&out, toTab(codes));
        check(out.lines().size() <= 7);
    }
    return 0;
}
