/*
 * Builds the bytes of fiscal-memory files in memory; nothing here touches the disk. The free
 * functions each turn a list of plain structs into one file's content, field by field through
 * JournalPayload. FmBuilder collects a consistent set instead: event() adds the index entry and
 * the record body together, and fiscalization() and daily() both go through it. The layout and
 * flags given to the constructor shape every daily body, so one builder stands for one device
 * form.
 */
#include "FmFiles.h"

#include "JournalPayload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>
#include <QtGlobal>

namespace testkit {

QByteArray fmRecIdx(const std::vector<FmIndexEntry> &entries, const QByteArray &trailing)
{
    JournalPayload p;
    for (const FmIndexEntry &e : entries)
        p.u32(e.date).u16(e.number).u32(e.address).u8(e.type);
    p.bytes(trailing);
    return p.data();
}

QByteArray fmEcrData(const FmEcrData &data)
{
    QJsonObject ecr;
    // Leaves out a member named in data.missing, so a test can drop a key altogether, which
    // differs from writing it with an empty value.
    const auto put = [&](const char *name, const QString &value) {
        if (!data.missing.contains(QLatin1String(name)))
            ecr.insert(QLatin1String(name), value);
    };
    put("Unique_number", data.uniqueNumber);
    put("Fm_chksum", data.fmChksum);
    put("Factory_number", data.factoryNumber);
    if (!data.missing.contains(QStringLiteral("Map_id"))) {
        if (data.mapIdAsNumber)
            ecr.insert(QStringLiteral("Map_id"), data.mapId.toInt());
        else
            ecr.insert(QStringLiteral("Map_id"), data.mapId);
    }
    const QByteArray utf8 = QJsonDocument(QJsonObject { { "ECR_DATA", ecr } }).toJson(QJsonDocument::Indented);
    if (!data.windows1250)
        return utf8;
    QTextCodec *codec = QTextCodec::codecForName("Windows-1250");
    // The codec does not stop at a character it cannot encode, it only counts it in the state. The
    // count is therefore checked after the conversion, before altered text could reach a test.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString text = QString::fromUtf8(utf8);
    const QByteArray out = codec->fromUnicode(text.constData(), text.size(), &state);
    if (state.invalidChars != 0)
        qFatal("testkit: ECR_DATA.DAT text has characters outside Windows-1250");
    return out;
}

QByteArray fmSaleDat(const std::vector<FmSaleItem> &items, const QByteArray &trailing)
{
    JournalPayload p;
    for (const FmSaleItem &item : items) {
        if (item.hash.size() > 20)
            qFatal("testkit: a sale hash has 20 bytes");
        // Each item takes 1 + 6 + 20 = 27 bytes. The padding keeps that size for a short hash, so
        // item n starts at 27 * n.
        p.u8(item.kind).bcd6(item.value).bytes(item.hash + QByteArray(20 - item.hash.size(), '\0'));
    }
    p.bytes(trailing);
    return p.data();
}

QByteArray fmTmDayRep(const std::vector<FmTicketDay> &days)
{
    JournalPayload p;
    // The casts keep the bit pattern of negative numbers: -1 is stored as 0xFFFF.
    for (const FmTicketDay &d : days)
        p.u16(quint16(d.first)).u16(quint16(d.second)).u32(d.saleOffset).u8(d.saleCount);
    return p.data();
}

QByteArray fmTmRedGrp(const std::vector<FmReductionGroup> &groups)
{
    JournalPayload p;
    for (const FmReductionGroup &g : groups)
        p.u8(g.id).bytes(g.name.field(40));
    return p.data();
}

QByteArray fmTmReduct(const std::vector<FmReduction> &reductions)
{
    JournalPayload p;
    for (const FmReduction &r : reductions)
        p.u8(r.id).bcd6(r.value).bytes(r.name.field(40)).u8(r.extra);
    return p.data();
}

QByteArray fmTmSale(const std::vector<FmTicketSale> &sales)
{
    JournalPayload p;
    for (const FmTicketSale &s : sales)
        p.u16(quint16(s.first)).bcd6(s.value).u8(s.second);
    return p.data();
}

FmBuilder::FmBuilder(quint32 mapId, quint32 layout, quint64 flags)
    : m_layout(layout)
    , m_flags(flags)
    , m_cert(false)
{
    m_ecr.uniqueNumber = QStringLiteral("ABC 1234 5678");
    m_ecr.mapId = QString::number(mapId);
    m_ecr.fmChksum = QStringLiteral("0123456789abcdef");
    m_ecr.factoryNumber = QStringLiteral("F0001");
}

FmBuilder &FmBuilder::ecr(const FmEcrData &data)
{
    m_ecr = data;
    return *this;
}

quint32 FmBuilder::certificate(quint8 type, const QByteArray &der)
{
    // Taken before the entry is appended, because afterwards it would point behind the
    // certificate. With a first certificate of 100 bytes the calls return 0 and then 105, as each
    // entry has a 5-byte header.
    const quint32 offset = m_cert.offset();
    m_cert.entry(type, der);
    return offset;
}

FmBuilder &FmBuilder::fiscalization(quint32 date, const FmFiscalization &record)
{
    return event(date, 1, fmFiscalizationBody(record));
}

FmBuilder &FmBuilder::daily(quint32 date, quint16 number, const FmDaily &record, bool withSales)
{
    event(date, 0, fmDailyBody(record, m_layout, m_flags), number);
    if (withSales) {
        // The position in this array is the kind stored in the item, so the order must stay. Two
        // receipts and one voided invoice give items of kinds 0, 0 and 3.
        const quint16 counts[4] = { record.receipts, record.receiptsVoided, record.invoices, record.invoicesVoided };
        for (quint8 kind = 0; kind < 4; ++kind) {
            for (int i = 0; i < counts[kind]; ++i) {
                FmSaleItem item;
                item.kind = kind;
                // The value uses the serial before it is raised and the hash uses it afterwards:
                // the first item has value 100 and serial 1. Values repeat after 100000 items,
                // while the serial in the hash goes on counting across daily reports.
                item.value = 100 + qint64(m_saleSerial % 100000);
                item.hash = JournalPayload().u32(++m_saleSerial).u32(number).data();
                m_sales.push_back(item);
            }
        }
    }
    return *this;
}

FmBuilder &FmBuilder::event(quint32 date, quint8 type, const QByteArray &body, quint16 number)
{
    FmIndexEntry e;
    e.date = date;
    e.number = number;
    // The body starts where the data ends now, so this must come before the append. After a first
    // body of 346 bytes the next address is 346; an entry with an empty body shares its address
    // with the one that follows.
    e.address = quint32(m_recData.size());
    e.type = type;
    m_entries.push_back(e);
    m_recData.append(body);
    return *this;
}

FmBuilder &FmBuilder::sale(const FmSaleItem &item)
{
    m_sales.push_back(item);
    return *this;
}

QByteArray FmBuilder::recIdx() const
{
    return fmRecIdx(m_entries);
}

} // namespace testkit
