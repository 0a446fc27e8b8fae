/*
 * Turns the raw dump of a cash register's fiscal memory into one model and answers queries about
 * it. The loading constructor works as a chain: the device JSON gives an id, the catalogue turns
 * the id into a layout and flags, the index bytes fill m_index, and the record bytes are then
 * decoded entry by entry with that layout. Sale items and tickets are appended later by separate
 * calls, and m_saleToRD is a derived table that ties sale items to the daily reports already in
 * m_index. The model can also be filled from its JSON form, which carries the index with its
 * records and the sale items. Searches work on positions or iterators in m_index, which keeps the
 * order of loading.
 */
#include "R7fm.h"

#include "R7DeviceDescriptionCatalog.h"
#include "R7Log.h"
#include "R7fmRecordAddress.h"
#include "R7fmRecordClearRam.h"
#include "R7fmRecordDaily.h"
#include "R7fmRecordDateChange.h"
#include "R7fmRecordFirmwareUpdate.h"
#include "R7fmRecordFiscalize.h"
#include "R7fmRecordKeyReplace.h"
#include "R7fmRecordPTU.h"
#include "R7fmRecordProtMemChange.h"
#include "R7fmRecordReadOnly.h"
#include "R7fmRecordService.h"
#include "R7fmRecordString.h"
#include "R7fmRecordUpdateFailed.h"
#include "R7fmText.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Indexed directly by the numeric value of recTypes, so the order of the lines is part of the
// data: value 0 gives the first text and value 27 the last. Inserting a line in the middle would
// shift the names of the types after it.
constexpr std::array<const char *, 28> recTypeNames = {
    "Raport dobowy",
    "Fiskalizacja",
    "Zerowanie RAM",
    "Zmiana stawek PTU",
    "Przejście w tryb tylko do odczytu",
    "Zmiana waluty ewidencyjnej",
    "Konfiguracja przekazu danych",
    "Adres podatnika",
    "Aktualizacji programu",
    "Nieudana aktualizacja programu",
    "Tryb serwisowy",
    "Wymiana pamięci chronionej",
    "Kasowanie algorytmu weryfikującego",
    "Źródło aktualizacji programu",
    "Zmiana daty i czasu",
    "Wymiana klucza publicznego kasy",
    "Przegląd techniczny",
    "Błąd weryfikacji pamięci chronionej",
    "Awaria zasilania",
    "Utrata ciągłości numeru dokumentów",
    "Błąd weryfikacji danych",
    "Zapełnienie pamięci chronionej",
    "Zapełnienie pamięci fiskalnej",
    "Odłączenie mechanizmu drukującego",
    "Odłączenie wyświetlacza nabywcy",
    "Brak klucza publicznego",
    "Blokada prowadzenia ewidencji",
    "Sytuacja awaryjna",
};

// One line of the event table. The name is UTF-8 text in static storage, turned into a QString on
// each request.
struct EventRow
{
    int id;
    int validity;
    const char *name;
};

// The event table: a constant array, so it needs no initialisation at load time
// and is safe to read from any thread.
constexpr std::array<EventRow, 27> eventTable = { {
    { 1, 7, "Fiskalizacja" },
    { 2, 3, "Zerowanie pamięci operacyjnej" },
    { 3, 7, "Zmiana stawek PTU" },
    { 4, 7, "Tryb tylko do odczytu" },
    { 5, 7, "Zmiana waluty ewidencyjnej" },
    { 6, 7, "Konfiguracja przekazu danych" },
    { 7, 7, "Zmiana adresu punktu sprzedaży" },
    { 8, 7, "Aktualizacja programu pracy" },
    { 9, 3, "Błąd aktualizacji programu pracy" },
    { 10, 3, "Tryb serwisowy włącz/wyłącz" },
    { 11, 3, "Wymiana pamięci chronionej" },
    { 12, 2, "Kasowanie algorytmu weryfikującego" },
    { 13, 7, "Źródło aktualizacji programu" },
    { 14, 7, "Zmiana daty i czasu" },
    { 15, 7, "Wymiana klucza publicznego" },
    { 16, 3, "Przegląd techniczny" },
    { 17, 3, "Błąd weryfikacji pamięci chronionej" },
    { 18, 3, "Awaria zasilania" },
    { 19, 3, "Utrata ciągłości numeracji dokumentów" },
    { 20, 3, "Błąd weryfikacji danych" },
    { 21, 7, "Zapełnienie pamięci chronionej" },
    { 22, 3, "Zapełnienie pamięci fiskalnej" },
    { 23, 3, "Odłączenie mechanizmu drukującego" },
    { 24, 7, "Odłączenie wyświetlacza nabywcy" },
    { 25, 3, "Brak przekazu klucza publicznego" },
    { 26, 6, "Blokada prowadzenia ewidencji" },
    { 27, 4, "Sytuacja awaryjna" },
} };

// Position is the category number. The first text doubles as the answer for numbers outside the
// table, so it has to stay first.
constexpr std::array<const char *, 7> categoryNames = {
    "OGÓLNA", "APTECZNA", "WOLNOCŁOWA", "BILETOWA", "TAKSÓWKOWA", "WIELOTRANSAKCYJNA", "AUTOMATY",
};

// Linear search by id. The result points into the constant table, so it stays usable for the life
// of the program; an id without a row, such as 0 or 28, gives null and callers must test for it.
const EventRow *findEvent(int id)
{
    for (const EventRow &row : eventTable) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

} // namespace

// Starts an empty model, to be filled later by fromJson, addSale or addTickets. The catalogue
// pointer may be null; device look-ups are then skipped.
R7fm::R7fm(R7DeviceDescriptionCatalog *catalog)
    : m_catalog(catalog)
{
}

// The order of the steps matters. The device look-up needs the id found by parseECR, and
// parseRecords needs both the layout from that look-up and the entries made by parseIndexes.
// Validity starts as true, and parseECR and parseRecords can only clear it.
R7fm::R7fm(const QByteArray &recidx, const QByteArray &recdata, const QByteArray &cert, const QByteArray &ecrData,
    R7DeviceDescriptionCatalog *catalog)
    : m_valid(true)
    , m_catalog(catalog)
{
    // Every step runs whatever the earlier ones found; validity, the error list
    // and the log tell what went wrong.
    m_certificates.parseCertificates(cert);
    parseECR(ecrData);
    // Without a catalogue m_thisDevice keeps its initial state, and the daily records are decoded
    // with the layout and flags of that state.
    if (m_catalog)
        lookUpThisDevice();
    parseIndexes(recidx);
    parseRecords(recdata);
}

// Copies the members one by one except m_valid, which is derived from whether the source holds
// entries. A new member has to be added here and in operator= as well.
R7fm::R7fm(const R7fm &other)
    : m_index(other.m_index)
    , m_certificates(other.m_certificates)
    , m_thisDevice(other.m_thisDevice)
    , m_saleItems(other.m_saleItems)
    , m_saleToRD(other.m_saleToRD)
    , m_ticketDays(other.m_ticketDays)
    , m_reductionGroups(other.m_reductionGroups)
    , m_reductions(other.m_reductions)
    , m_valid(!other.m_index.empty())
    , m_errors(other.m_errors)
    , m_uniq(other.m_uniq)
    , m_deviceId(other.m_deviceId)
    , m_fmChksum(other.m_fmChksum)
    , m_factoryNumber(other.m_factoryNumber)
    , m_catalog(other.m_catalog)
{
}

R7fm &R7fm::operator=(const R7fm &other)
{
    // Self-assignment skips the copying but still reaches the line that recomputes m_valid, so a
    // mark set earlier with setValid can change.
    if (this != &other) {
        m_index = other.m_index;
        m_certificates = other.m_certificates;
        m_thisDevice = other.m_thisDevice;
        m_saleItems = other.m_saleItems;
        m_saleToRD = other.m_saleToRD;
        m_ticketDays = other.m_ticketDays;
        m_reductionGroups = other.m_reductionGroups;
        m_reductions = other.m_reductions;
        m_errors = other.m_errors;
        m_uniq = other.m_uniq;
        m_deviceId = other.m_deviceId;
        m_fmChksum = other.m_fmChksum;
        m_factoryNumber = other.m_factoryNumber;
        m_catalog = other.m_catalog;
    }
    // A copy is valid exactly when it holds entries, whatever the source's mark.
    m_valid = !m_index.empty();
    return *this;
}

R7fm::~R7fm() = default;

quint32 R7fm::getDeviceId() const
{
    return m_deviceId;
}

// Refreshes the device description along with the id, so eventToText follows the new device at
// once. Records already decoded stay as they were read with the former layout.
void R7fm::setDeviceId(quint32 id)
{
    m_deviceId = id;
    if (m_catalog)
        lookUpThisDevice();
}

// Callers check m_catalog first, since it is dereferenced here without a test.
void R7fm::lookUpThisDevice()
{
    // The catalogue belongs to the caller and may be read by other threads at the
    // same time: look up without inserting, and take the default description for
    // an unknown device.
    const quint64 key = R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + m_deviceId;
    m_thisDevice = m_catalog->contains(key) ? m_catalog->value(key) : R7DeviceDescription();
}

// Stores the pointer without a look-up: m_thisDevice keeps its description until the next
// setDeviceId. The catalogue must outlive its use here.
void R7fm::setCatalog(R7DeviceDescriptionCatalog *catalog)
{
    m_catalog = catalog;
}

R7DeviceDescription R7fm::getThisDevice() const
{
    return m_thisDevice;
}

// Accepts values outside the name table too, because index bytes are cast to recTypes unchecked:
// 27 gives the last name, 28 gives "Typ: 28".
QString R7fm::recTypeToString(recTypes type)
{
    const int value = type;
    if (value >= 0 && value < int(recTypeNames.size()))
        return QString::fromUtf8(recTypeNames[size_t(value)]);
    return QStringLiteral("Typ: %1").arg(value);
}

QString R7fm::getEventName(int id)
{
    const EventRow *row = findEvent(id);
    return row ? QString::fromUtf8(row->name) : QString();
}

// No row of the table has validity 0, so 0 tells an unknown id apart from a known one.
int R7fm::getEventValidity(int id)
{
    const EventRow *row = findEvent(id);
    return row ? row->validity : 0;
}

std::vector<R7fm::R7FMEventTypes> R7fm::getEventTypes()
{
    std::vector<R7FMEventTypes> out;
    out.reserve(eventTable.size());
    for (const EventRow &row : eventTable)
        out.push_back({ row.id, row.validity, QString::fromUtf8(row.name) });
    return out;
}

// Takes the id of the last row, which is the greatest only while the table stays sorted by id. It
// gives 27 for the present rows.
int R7fm::getMaxEventId()
{
    return eventTable.back().id;
}

// Numbers outside the table, such as -1 or 7, fall back to category 0 instead of giving an empty
// text.
QString R7fm::getCategoryName(int category)
{
    if (category < 0 || category >= int(categoryNames.size()))
        category = 0;
    return QString::fromUtf8(categoryNames[size_t(category)]);
}

// Picks the wording of an event for the current device. The layout changes the texts of ids 11,
// 13, 21 and 26, a flag bit shortens 17 and 19, blocking matters for ids 20 to 25, and plural for
// 27 alone. Every other id, 0 included, gives the daily report text, so an unknown id can't be
// recognised from the result.
QString R7fm::eventToText(int id, bool blocking, bool plural) const
{
    const bool layout1 = m_thisDevice.fmlayout() == 1;
    const bool layout2 = m_thisDevice.fmlayout() == 2;
    const bool bit16 = (m_thisDevice.flags() & 0x10000) != 0;
    const char *text = nullptr;
    switch (id) {
    case 1: text = "FISKALIZACJA"; break;
    case 2: text = "ZEROWANIE PAMIĘCI OPERACYJNEJ"; break;
    case 3: text = "ZMIANA STAWEK PTU"; break;
    case 4: text = "TRYB TYLKO DO ODCZYTU"; break;
    case 5: text = "ZMIANA WALUTY EWIDENCYJNEJ"; break;
    case 6: text = "KONFIGURACJA PRZEKAZU DANYCH"; break;
    case 7: text = "ZMIANA ADRESU PUNKTU SPRZEDAŻY"; break;
    case 8: text = "AKTUALIZACJA PROGRAMU PRACY"; break;
    case 9: text = "BŁĄD AKTUALIZACJI PROGRAMU PRACY"; break;
    case 10: text = "TRYB SERWISOWY WŁĄCZ./WYŁĄCZ."; break;
    case 11: text = layout2 ? "WYMIANA BAZY DANYCH" : "WYMIANA PAMIĘCI CHRONIONEJ"; break;
    case 12: text = "KASOWANIE ALGORYTMU WERYFIKUJĄCEGO"; break;
    case 13:
        text = layout2 ? "EDYCJA ŹRÓDŁA AKTUALIZ. PROGRAMU PRACY"
                       : layout1 ? "ŹRÓDŁO AKTUALIZACJI PROGRAMU PRACY" : "ŹRÓDŁO AKTUALIZACJI PROGRAMU";
        break;
    case 14: text = "ZMIANA DATY I CZASU"; break;
    case 15: text = "WYMIANA KLUCZA PUBLICZNEGO"; break;
    case 16: text = "PRZEGLĄD TECHNICZNY"; break;
    case 17: text = bit16 ? "BŁĄD WERYFIKACJI PAM. CHRONIONEJ" : "BŁĄD WERYFIKACJI PAMIĘCI CHRONIONEJ"; break;
    case 18: text = "AWARIA ZASILANIA"; break;
    case 19: text = bit16 ? "UTRATA CIĄGŁOŚCI NR DOKUMENTÓW" : "UTRATA CIĄGŁOŚCI NUMERACJI DOKUMENTÓW"; break;
    case 20: text = blocking ? "BLOKADA SPRZ. BŁĄD WERYFIKACJI DANYCH" : "BŁĄD WERYFIKACJI DANYCH"; break;
    case 21:
        if (layout2)
            text = blocking ? "BLOKADA SPRZ. ZAPEŁNIENIE BAZY DANYCH" : "ZAPEŁNIENIE BAZY DANYCH";
        else
            text = blocking ? "BLOKADA SPRZ. ZAPEŁNIENIE PAM.CHRONIONEJ" : "ZAPEŁNIENIE PAM. CHRONIONEJ";
        break;
    case 22: text = blocking ? "BLOKADA SPRZ. ZAPEŁNIENIE PAM. FISKALNEJ" : "ZAPEŁNIENIE PAM. FISKALNEJ"; break;
    case 23: text = blocking ? "BLOKADA SPRZ. ODŁĄCZ. MECHAN.DRUKUJĄCEGO" : "ODŁĄCZENIE MECH. DRUKUJĄCEGO"; break;
    case 24: text = blocking ? "BLOKADA SPRZ. ODŁĄCZ. WYŚWIETL. NABYWCY" : "ODŁĄCZENIE WYŚWIET. NABYWCY"; break;
    case 25: text = blocking ? "BLOKADA SPRZ. BRAK PRZEK.KLUCZA PUBLICZ." : "BRAK PRZEKAZU KLUCZA PUBLICZNEGO"; break;
    case 26: text = layout2 ? "BLOKADA PROWADZENIA EWIDENCJI" : "BRAK KLUCZA WSPÓŁDZIELONEGO"; break;
    case 27: text = plural ? "SYTUACJE AWARYJNE" : "SYTUACJA AWARYJNA"; break;
    default: text = "Raport dobowy"; break;
    }
    return QString::fromUtf8(text);
}

// Asks for the blocking form, so ids 20 to 25 come with the "BLOKADA SPRZ." prefix while the other
// ids read the same as in the plain form.
QString R7fm::eventToLongText(int id) const
{
    return eventToText(id, true, false);
}

// ---------------------------------------------------------------------------
// Loading

namespace {

// Reads through unsigned bytes because plain char may be signed, and a byte of 0x80 or more would
// then spread its sign bit over the higher ones. Bytes 00 00 01 02 give 258. Four bytes must be
// readable at p.
quint32 be32(const char *p)
{
    const auto *u = reinterpret_cast<const quint8 *>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

// The shift and the OR are computed as int by promotion, so the outer cast brings the result back
// to 16 bits. Bytes 01 02 give 258.
quint16 be16(const char *p)
{
    const auto *u = reinterpret_cast<const quint8 *>(p);
    return quint16(quint16(u[0]) << 8 | u[1]);
}

// Written straight into the text: SALE.DAT holds hundreds of thousands of hashes.
QString upperHex(const char *bytes, int size)
{
    static const char digits[] = "0123456789ABCDEF";
    // The text starts with undefined content, so the loop has to write all 2 * size characters.
    // Bytes 0A F3 become "0AF3".
    QString out(2 * size, Qt::Uninitialized);
    QChar *o = out.data();
    for (int i = 0; i < size; ++i) {
        // The unsigned cast keeps b >> 4 within 0 to 15, and so inside digits, also for bytes of
        // 0x80 and above.
        const auto b = static_cast<quint8>(bytes[i]);
        *o++ = QLatin1Char(digits[b >> 4]);
        *o++ = QLatin1Char(digits[b & 0x0F]);
    }
    return out;
}

// Four bytes of date, two of number, four of address and one of type, the numbers being
// big-endian.
constexpr int indexEntrySize = 11;
// One byte of type, six of BCD value and twenty of sign.
constexpr int saleItemSize = 27;

// Builds a record with the given constructor arguments, lets its own stream operator read from the
// buffer's current position, and attaches it to the entry. The caller must have moved the buffer
// to the entry's address first. The result is true whatever was read.
template <typename Record, typename... Args>
bool decodeBody(R7fm::R7fmIdx &entry, QBuffer &buffer, Args... args)
{
    auto record = std::make_shared<Record>(args...);
    buffer >> *record;
    entry.record = record;
    // The dump is formatted only when level 10 is enabled.
    R7LOG(10) << *record;
    return true;
}

// The record made for a "class" tag of the JSON form; null for an unknown tag.
std::shared_ptr<R7fmRecordBase> recordForClass(const QString &tag)
{
    // The tag alone picks the class; the type of the index entry isn't compared with it. This
    // class serves several record types and is created here without the arguments that
    // parseRecords passes.
    if (tag == QLatin1String("ced549c3"))
        return std::make_shared<R7fmRecordString>();
    // Created with layout 0 and flags 0, whereas parseRecords passes the values of the current
    // device.
    if (tag == QLatin1String("63bb5019"))
        return std::make_shared<R7fmRecordDaily>(static_cast<R7DeviceDescription::layoutTypes>(0), 0);
    if (tag == QLatin1String("2634a730"))
        return std::make_shared<R7fmRecordFiscalize>();
    if (tag == QLatin1String("970a28b8"))
        return std::make_shared<R7fmRecordClearRam>();
    if (tag == QLatin1String("b4b29d80"))
        return std::make_shared<R7fmRecordPTU>();
    if (tag == QLatin1String("8dd32769"))
        return std::make_shared<R7fmRecordReadOnly>();
    if (tag == QLatin1String("b79d2a37"))
        return std::make_shared<R7fmRecordAddress>();
    if (tag == QLatin1String("2dc553e9"))
        return std::make_shared<R7fmRecordFirmwareUpdate>();
    if (tag == QLatin1String("a96aedda"))
        return std::make_shared<R7fmRecordUpdateFailed>();
    if (tag == QLatin1String("205250d6"))
        return std::make_shared<R7fmRecordService>();
    if (tag == QLatin1String("434e51b8"))
        return std::make_shared<R7fmRecordProtMemChange>();
    if (tag == QLatin1String("49d72f7c"))
        return std::make_shared<R7fmRecordDateChange>();
    if (tag == QLatin1String("8434839e"))
        return std::make_shared<R7fmRecordKeyReplace>();
    return nullptr;
}

} // namespace

// Expects an object holding a non-empty ECR_DATA object. Each failed check adds a message for the
// user, clears m_valid and returns before any member is set, so the id, the unique number and the
// other fields keep their former values.
void R7fm::parseECR(const QByteArray &bytes)
{
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Polish letters in Windows-1250 usually aren't valid UTF-8, so the first attempt fails on
    // them and the text is converted and parsed again. If that fails too, the error reported is
    // the one from the second attempt.
    if (error.error != QJsonParseError::NoError) {
        // Devices may write the file in Windows-1250 rather than UTF-8.
        doc = QJsonDocument::fromJson(r7fm::decode1250(bytes).toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            R7LOG(-10) << "Invalid json value: " << QString::fromUtf8(bytes) << " err: " << error.errorString();
            m_errors << QStringLiteral("Błąd formatu danych opisu urządzenia. Powód: %1").arg(error.errorString());
            m_valid = false;
            return;
        }
    }
    // A document whose root is an array also gives an empty object here, and so ends in the same
    // error as an empty root.
    const QJsonObject root = doc.object();
    if (root.isEmpty()) {
        R7LOG(-10) << "Empty JSON root object!";
        m_errors << QStringLiteral("Brak danych opisujących urządzenie w ECR_DATA.DAT. Kod: 1");
        m_valid = false;
        return;
    }
    const QJsonObject ecr = root.value(QStringLiteral("ECR_DATA")).toObject();
    if (ecr.isEmpty()) {
        R7LOG(-10) << "Missing ECR_DATA";
        m_errors << QStringLiteral("Brak danych opisujących urządzenie w ECR_DATA.DAT. Kod: 2");
        m_valid = false;
        return;
    }
    m_uniq = ecr.value(QStringLiteral("Unique_number")).toString();
    bool ok = false;
    // The id is read as decimal text. A JSON number, an absent key, other characters or a value
    // above 4294967295 fail the conversion; the id then becomes 0 and the model stays valid.
    const quint32 id = ecr.value(QStringLiteral("Map_id")).toString().trimmed().toUInt(&ok, 10);
    m_deviceId = ok ? id : 0;
    m_fmChksum = ecr.value(QStringLiteral("Fm_chksum")).toString().trimmed();
    m_factoryNumber = ecr.value(QStringLiteral("Factory_number")).toString().trimmed();
}

// Appends one entry per 11 bytes in file order, without touching the records. With 25 bytes it
// makes 2 entries and logs the 3 left over. A cut-short index doesn't clear m_valid.
void R7fm::parseIndexes(const QByteArray &bytes)
{
    const int count = bytes.size() / indexEntrySize;
    const int rest = bytes.size() % indexEntrySize;
    m_index.reserve(m_index.size() + size_t(count));
    const char *p = bytes.constData();
    for (int i = 0; i < count; ++i, p += indexEntrySize) {
        R7fmIdx entry;
        entry.date = datePresented(quint64(be32(p)));
        entry.number = be16(p + 4);
        entry.address = be32(p + 6);
        // The unsigned cast keeps types from 128 to 255 positive instead of turning them negative
        // where char is signed.
        entry.type = static_cast<recTypes>(static_cast<quint8>(p[10]));
        m_index.push_back(std::move(entry));
    }
    // A partial entry would become a phantom daily report at address 0.
    if (rest != 0)
        R7LOG(-10) << "RECIDX.DAT ends with a partial entry: " << rest << " bytes ignored";
}

// Decodes the body of each index entry from the record area. The entry's address is a byte offset
// into that area and the buffer is moved for each body, so entries may point to it in any order.
void R7fm::parseRecords(const QByteArray &bytes)
{
    R7LOG(10) << "BEGIN: FISCAL MEMORY DECODE ";
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Read once before the loop and handed to daily records only; the other classes are built
    // without knowing the device.
    const auto layout = static_cast<R7DeviceDescription::layoutTypes>(m_thisDevice.fmlayout());
    const unsigned long long flags = m_thisDevice.flags();

    for (R7fmIdx &entry : m_index) {
        R7LOG(10) << "Record type: " << recTypeToString(entry.type) << " offset: 0x"
                  << QString::number(entry.address, 16);
        const int type = entry.type;
        // Types outside this range, and the verifier erase inside it, live in the index alone:
        // their address isn't used and they end with a null record. A new type with a body needs
        // to pass this test as well as get a case in the switch below.
        const bool hasBody = (type >= recDaily && type <= recTechInspection && type != recVerifierErase);
        if (!hasBody) {
            entry.record.reset();
            if (type > recEmergency || type < 0)
                R7LOG(-10) << "FISCAL MEMORY DECODE - UNKNOWN RECORD TYPE: " << type;
            continue;
        }
        // Checked here rather than left to QBuffer::seek, which also prints a Qt warning.
        if (qint64(entry.address) > bytes.size() || !buffer.seek(entry.address)) {
            // One unusable address ends the whole pass. Entries before it keep their decoded
            // records, the later ones aren't visited, and m_errors gets no message. With 100 bytes
            // of data address 101 ends up here, while address 100 passes the size comparison.
            m_valid = false;
            R7LOG(10) << "Seek failed for record: " << type << " no: " << entry.number << " address: "
                      << QString::number(entry.address, 16) << " date: " << entry.date.FormatISOLocalDate() << " "
                      << entry.date.FormatISOLocalTime();
            return;
        }
        // Four types share R7fmRecordString and are told apart by the type passed as its first
        // argument.
        switch (type) {
        case recDaily: decodeBody<R7fmRecordDaily>(entry, buffer, layout, flags); break;
        case recFiscalize: decodeBody<R7fmRecordFiscalize>(entry, buffer); break;
        case recClearRam: decodeBody<R7fmRecordClearRam>(entry, buffer); break;
        case recPTU: decodeBody<R7fmRecordPTU>(entry, buffer); break;
        case recReadOnly: decodeBody<R7fmRecordReadOnly>(entry, buffer); break;
        case recCurrency: decodeBody<R7fmRecordString>(entry, buffer, recCurrency, 3); break;
        case recDataTransferConfig: decodeBody<R7fmRecordString>(entry, buffer, recDataTransferConfig, 100); break;
        case recAddress: decodeBody<R7fmRecordAddress>(entry, buffer); break;
        case recFirmwareUpdate: decodeBody<R7fmRecordFirmwareUpdate>(entry, buffer); break;
        case recUpdateFailed: decodeBody<R7fmRecordUpdateFailed>(entry, buffer); break;
        case recService: decodeBody<R7fmRecordService>(entry, buffer); break;
        case recProtMemChange: decodeBody<R7fmRecordProtMemChange>(entry, buffer); break;
        case recUpdateSource: decodeBody<R7fmRecordString>(entry, buffer, recUpdateSource, 140); break;
        case recDateChange: decodeBody<R7fmRecordDateChange>(entry, buffer); break;
        case recKeyReplace: decodeBody<R7fmRecordKeyReplace>(entry, buffer); break;
        case recTechInspection: decodeBody<R7fmRecordString>(entry, buffer, recTechInspection, 20); break;
        default: break;
        }
    }
    R7LOG(10) << "END: FISCAL MEMORY DECODE ";
}

// ---------------------------------------------------------------------------
// Navigation

R7fm::const_iterator R7fm::cbegin() const
{
    return m_index.cbegin();
}

R7fm::const_iterator R7fm::cend() const
{
    return m_index.cend();
}

// The iterator must come from this object. cend() gives the number of entries, which isn't a valid
// position.
int R7fm::pos(const const_iterator &it) const
{
    return int(it - m_index.cbegin());
}

// Does no range check, so the position must be below size(). recordAtPos is the variant that
// answers null for a position out of range.
const R7fm::R7fmIdx &R7fm::operator[](quint64 position) const
{
    return m_index[size_t(position)];
}

// The pointer refers to an element of m_index, so it must not be kept across calls that add
// entries, such as fromJson, because growth can move the elements.
const R7fm::R7fmIdx *R7fm::recordAtPos(int position) const
{
    if (position < 0 || size_t(position) >= m_index.size())
        return nullptr;
    return &m_index[size_t(position)];
}

int R7fm::fmRecordsCount() const
{
    return int(m_index.size());
}

quint64 R7fm::size() const
{
    return m_index.size();
}

// Gives write access to the entries. Changing them this way doesn't rebuild m_saleToRD.
std::vector<R7fm::R7fmIdx> &R7fm::indexes()
{
    return m_index;
}

// Searches strictly after the given position, so -1 starts at the first entry and feeding each
// result back walks through all matches. With matches at 2 and 5, the calls with -1, 2 and 5 give
// 2, 5 and -1.
int R7fm::nextOfType(recTypes type, int position) const
{
    const qint64 count = qint64(m_index.size());
    // Widened before adding one, so that the greatest int doesn't overflow. Positions below -1
    // give a negative start and are refused by the next test.
    qint64 start = qint64(position) + 1;
    if (start < 0 || start >= count)
        return -1;
    for (; start < count; ++start) {
        if (m_index[size_t(start)].type == type)
            return int(start);
    }
    return -1;
}

int R7fm::lastOfType(recTypes type) const
{
    // The signed counter lets the loop end after entry 0. For an empty index it starts at -1 and
    // the body isn't entered.
    for (qint64 i = qint64(m_index.size()) - 1; i >= 0; --i) {
        if (m_index[size_t(i)].type == type)
            return int(i);
    }
    return -1;
}

bool R7fm::hasRd() const
{
    return lastOfType(recDaily) >= 0;
}

bool R7fm::isFiscal() const
{
    return nextOfType(recFiscalize, -1) >= 0;
}

// A read-only entry at any position is enough; it needn't be the last one.
bool R7fm::isEnd() const
{
    return nextOfType(recReadOnly, -1) >= 0;
}

// Moves the iterator to the next match. When there is none it is left at cend(), not where it
// started, so a caller that needs the old place must keep a copy.
bool R7fm::searchNextOfType(const_iterator &it, QSet<recTypes> types) const
{
    if (it == m_index.cend())
        return false;
    // The entry under the iterator is never tested.
    while (++it != m_index.cend()) {
        if (types.contains(it->type))
            return true;
    }
    return false;
}

// Steps back before testing, so cend() is a usable start and the entry under the iterator isn't
// tested. Without a match the iterator is left at cbegin(), which by then has been tested and
// doesn't match.
bool R7fm::searchPrevOfType(const_iterator &it, QSet<recTypes> types) const
{
    if (it == m_index.cbegin())
        return false;
    do {
        --it;
        if (types.contains(it->type))
            return true;
    } while (it != m_index.cbegin());
    return false;
}

bool R7fm::searchLastOfType(const_iterator &it, QSet<recTypes> types) const
{
    if (it == m_index.cend())
        return false;
    // The probe runs ahead and the caller's iterator moves only on a hit, so it stays in place
    // when nothing is found. An entry that matches at the starting place itself doesn't count.
    const_iterator probe = it;
    bool found = false;
    while (searchNextOfType(probe, types)) {
        it = probe;
        found = true;
    }
    return found;
}

// ---------------------------------------------------------------------------
// Whole model

std::shared_ptr<R7fmRecordFiscalize> R7fm::fiscalized() const
{
    const int first = nextOfType(recFiscalize, -1);
    if (first < 0)
        return nullptr;
    return std::dynamic_pointer_cast<R7fmRecordFiscalize>(m_index[size_t(first)].record);
}

// 0 stands for a model without a decoded fiscalisation record, so it can't be told from a record
// whose own mode is 0.
int R7fm::getWorkmode() const
{
    const auto fiscal = fiscalized();
    return fiscal ? int(fiscal->workMode()) : 0;
}

bool R7fm::isValid() const
{
    return m_valid;
}

void R7fm::setValid(bool valid)
{
    m_valid = valid;
}

// Joins the messages with line breaks. A bad record address is reported through m_valid and the
// log alone, so the text can be empty for an invalid model.
QString R7fm::errorsDetected() const
{
    return m_errors.join(QLatin1Char('\n'));
}

QString R7fm::getUniq() const
{
    return m_uniq;
}

// Drops the spaces used for grouping, wherever they stand: "ABC 123 456" becomes "ABC123456". The
// stored form is left unchanged.
QString R7fm::getUniqRaw() const
{
    QString raw = m_uniq;
    raw.remove(QLatin1Char(' '));
    return raw;
}

void R7fm::setUniq(const QString &uniq)
{
    m_uniq = uniq;
}

QString R7fm::getFactoryNumber() const
{
    return m_factoryNumber;
}

QString R7fm::getFmChksum() const
{
    return m_fmChksum;
}

R7fmCertificatesDatabase &R7fm::getCertificates()
{
    return m_certificates;
}

const R7fmCertificatesDatabase &R7fm::getCertificates() const
{
    return m_certificates;
}

void R7fm::setFromOther(R7fm *other)
{
    // The assignment derives validity from the entries and would mark an empty source invalid, so
    // the mark is set after it. With a null source the content stays and just the mark changes.
    if (other)
        *this = *other;
    m_valid = true;
}

// ---------------------------------------------------------------------------
// Sale summaries and tickets

bool R7fm::addSale(const QByteArray &saleDat)
{
    // Less than one whole item counts as success and changes nothing, the table of daily reports
    // included.
    if (saleDat.size() < saleItemSize)
        return true;
    // Bytes after the last whole item are dropped: 60 bytes give 2 items and leave 6 unused. Items
    // are appended, so several sale files add up in the order of the calls.
    const int count = saleDat.size() / saleItemSize;
    m_saleItems.reserve(m_saleItems.size() + size_t(count) + 1);
    const char *p = saleDat.constData();
    for (int i = 0; i < count; ++i, p += saleItemSize) {
        R7FMSaleItem item;
        item.type = static_cast<quint8>(p[0]);
        std::memcpy(&item.value, p + 1, sizeof(tBcdVal));
        // The sign is kept as 40 hexadecimal characters, two for each of its 20 bytes.
        item.sign = upperHex(p + 7, 20);
        m_saleItems.push_back(std::move(item));
    }
    R7LOG(10) << "Total count of sale items: " << quint64(m_saleItems.size());
    // The daily records have to be in m_index by now, since the table is built from them; with no
    // entries it comes out empty.
    updateSaleToRD();
    return true;
}

const std::vector<R7fm::R7FMSaleItem> &R7fm::getSaleItems() const
{
    return m_saleItems;
}

// Gives write access to the items. Adding or removing items this way leaves m_saleToRD as it was.
std::vector<R7fm::R7FMSaleItem> &R7fm::saleItems()
{
    return m_saleItems;
}

// Element n is the position of the last sale item of the n-th decoded daily record, counted among
// those records and not in m_index. Its items start just after the position in element n - 1. Two
// equal neighbours mean a report without items, and a first element of -1 means the same for the
// first report.
const std::vector<int> &R7fm::getSaleToRD() const
{
    return m_saleToRD;
}

// Hands out the sale items in file order: each daily report takes items until one comes whose type
// it has no more of, and that item opens the next report. With reports of 2 receipts plus 1
// invoice and of 1 receipt, and item types 0, 2, 0, 0, the first report stops at item 3 and stores
// 2, the second takes item 3 and stores 3.
void R7fm::updateSaleToRD()
{
    // Rebuilt from scratch on every run, so a second sale file or a JSON load
    // never leaves stale elements behind.
    m_saleToRD.clear();
    if (m_saleItems.empty())
        return;
    static const char *const missing[4] = {
        " failure - receipts missing (",
        " failure - voided receipts missing (",
        " failure - invoices missing (",
        " failure - voided invoinces missing (",
    };
    // Runs on across the reports and isn't reset, so an item belongs to one report at most. Once
    // the items are used up, the remaining reports all store the last position.
    size_t k = 0;
    for (const R7fmIdx &entry : m_index) {
        if (entry.type != recDaily)
            continue;
        const auto daily = std::dynamic_pointer_cast<R7fmRecordDaily>(entry.record);
        if (!daily)
            continue;
        // The order must match item types 0 to 3 and the texts in the array above, as one index
        // serves all three.
        unsigned int counts[4] = { daily->receiptsCount(), daily->receiptsVoidedCount(), daily->invoices(),
            daily->invoicesVoidedCount() };
        bool misfit = false;
        while (k < m_saleItems.size()) {
            const quint8 type = m_saleItems[k].type;
            // Items of a type above 3 have no count in the report. They are passed over and fall
            // to the report being filled, even when its counts are already at 0.
            if (type <= 3) {
                if (counts[type] == 0) {
                    misfit = true;
                    break;
                }
                --counts[type];
            }
            ++k;
        }
        // Stopping at a foreign item is also the normal end of a report, and then all counts are 0
        // and nothing is logged. A report of 3 receipts followed by items 0, 0, 2 stops with one
        // receipt left, which is logged. Counts left when the items run out aren't logged.
        if (misfit) {
            for (int i = 0; i < 4; ++i) {
                if (counts[i] > 0)
                    R7LOG(-10) << "RD: " << entry.number << missing[i] << counts[i] << ")  after end";
            }
        }
        m_saleToRD.push_back(int(k) - 1);
    }
    R7LOG(10) << "Found sale data for " << quint64(m_saleToRD.size()) << " daily records";
}

namespace {

// A record of a ticket file at `pos`, `size` bytes wide; cut short by the end of
// the file it is padded with zeros, so numbers not wholly present read 0 and
// texts keep the bytes present.
struct TicketRecord
{
    QByteArray bytes;
    // The size before padding. It must stay declared after bytes, because members are initialised
    // in order of declaration and this one reads bytes.size().
    int present;
    TicketRecord(const QByteArray &file, int pos, int size)
        : bytes(file.mid(pos, size))
        , present(int(bytes.size()))
    {
        // Filling up to the full width lets callers copy fixed-size values with memcpy even from
        // the cut-short last record.
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    }
    const char *at(int offset) const { return bytes.constData() + offset; }
    // A big-endian number at [offset, offset + width): 0 unless wholly present.
    quint32 number(int offset, int width) const
    {
        if (offset + width > present)
            return 0;
        return width == 1 ? quint8(*at(offset)) : width == 2 ? be16(at(offset)) : be32(at(offset));
    }
    QString text(int offset, int width) const
    {
        // Limits the text to the bytes present, without the padding: for offset 7 and width 40, 10
        // bytes present leave 3, and 5 present would give -2, which is raised to 0.
        return r7fm::textFrom1250(at(offset), qMax(0, qMin(width, present - offset)));
    }
};

} // namespace

bool R7fm::addTickets(const std::vector<QByteArray> &files)
{
    // Fails before anything is stored. A failure further down, in the sales, keeps the groups,
    // reductions and days already added.
    if (files.size() < 4) {
        R7LOG(-10) << "Parse ticket sale - number of data files lower than 4";
        return false;
    }
    // The files are told apart by position alone: days, groups, reductions, sales. Further
    // elements of the vector are ignored.
    const QByteArray &days = files[0];
    const QByteArray &groups = files[1];
    const QByteArray &reductions = files[2];
    const QByteArray &sales = files[3];

    // A group takes 41 bytes: one of id and 40 of name. Those with id 0 are skipped.
    for (int pos = 0; pos < groups.size(); pos += 41) {
        const TicketRecord r(groups, pos, 41);
        R7FMReductionGroup group;
        group.id = quint8(r.number(0, 1));
        if (group.id == 0)
            continue;
        group.name = r.text(1, 40);
        m_reductionGroups.push_back(std::move(group));
    }
    // A reduction takes 48 bytes: one of id, six of BCD value, 40 of name and one extra byte at
    // offset 47.
    for (int pos = 0; pos < reductions.size(); pos += 48) {
        const TicketRecord r(reductions, pos, 48);
        R7FMReduction reduction;
        reduction.id = quint8(r.number(0, 1));
        if (reduction.id == 0)
            continue;
        std::memcpy(&reduction.value, r.at(1), sizeof(tBcdVal));
        reduction.name = r.text(7, 40);
        reduction.extra = quint8(r.number(47, 1));
        m_reductions.push_back(std::move(reduction));
    }
    // Only the day entries of this call get their sales, so a second call never
    // gives earlier entries their sales twice.
    const size_t firstNewDay = m_ticketDays.size();
    // A day takes 9 bytes: two 16-bit numbers, a 32-bit offset into the sales file and a one-byte
    // count.
    for (int pos = 0; pos < days.size(); pos += 9) {
        const TicketRecord r(days, pos, 9);
        R7FMTicketDay day;
        day.first = qint16(r.number(0, 2));
        day.second = qint16(r.number(2, 2));
        day.saleOffset = r.number(4, 4);
        day.saleCount = quint8(r.number(8, 1));
        // A day with all offset bits set isn't stored at all, unlike a day whose offset merely
        // lies past the sales, which is kept with an empty list.
        if (day.saleOffset == 0xFFFFFFFFu)
            continue;
        m_ticketDays.push_back(std::move(day));
    }
    for (size_t d = firstNewDay; d < m_ticketDays.size(); ++d) {
        R7FMTicketDay &day = m_ticketDays[d];
        if (qint64(day.saleOffset) >= sales.size())
            continue;
        // The offset counts bytes, not sale records, so it is used as it stands and needn't be a
        // multiple of 9.
        qint64 pos = day.saleOffset;
        for (int c = 0; c < day.saleCount; ++c, pos += 9) {
            // Running out of data inside a day fails the whole call and leaves later days without
            // sales. With 18 bytes of sales, offset 9 and count 2, the first sale is read at 9 and
            // the second would start at 18, which ends here.
            if (pos >= sales.size()) {
                R7LOG(-10) << "Parse ticket sale - invalid offset for sale record: " << day.saleOffset
                           << " count: " << int(day.saleCount);
                return false;
            }
            const TicketRecord r(sales, int(pos), 9);
            R7FMTicketSale sale;
            sale.first = qint16(r.number(0, 2));
            std::memcpy(&sale.value, r.at(2), sizeof(tBcdVal));
            sale.second = quint8(r.number(8, 1));
            // A sale with 0 in its last byte isn't stored but still uses up one of the day's
            // count.
            if (sale.second != 0)
                day.sales.push_back(sale);
        }
    }
    return true;
}

const std::vector<R7fm::R7FMTicketDay> &R7fm::getTicketDays() const
{
    return m_ticketDays;
}

const std::vector<R7fm::R7FMReductionGroup> &R7fm::getReductionGroups() const
{
    return m_reductionGroups;
}

const std::vector<R7fm::R7FMReduction> &R7fm::getReductions() const
{
    return m_reductions;
}

// ---------------------------------------------------------------------------
// JSON form and listing

QJsonObject R7fm::toJson() const
{
    // The result holds the index and the sale items. Device data, certificates, tickets and
    // reductions aren't written, so they don't come back through fromJson.
    QJsonArray records;
    for (const R7fmIdx &entry : m_index) {
        QJsonObject obj;
        // Written as decimal text, which is the form fromJson parses; a JSON number in its place
        // would be read as 0.
        obj.insert(QStringLiteral("date"), QString::number(entry.date.GetTicks()));
        obj.insert(QStringLiteral("type"), int(entry.type));
        obj.insert(QStringLiteral("number"), int(entry.number));
        // Stored as signed because fromJson reads it with toInt, which gives 0 for numbers beyond
        // the int range. Address 0xFFFFFFF0 is written as -16 and cast back to the same value.
        obj.insert(QStringLiteral("address"), qint32(entry.address));
        if (entry.record)
            obj.insert(QStringLiteral("details"), entry.record->toJson());
        records.append(obj);
    }
    QJsonArray sale;
    for (const R7FMSaleItem &item : m_saleItems) {
        QJsonObject obj;
        obj.insert(QStringLiteral("type"), int(item.type));
        obj.insert(QStringLiteral("sign"), item.sign);
        obj.insert(QStringLiteral("value"), R7fmRecordDaily::bcd2Array(item.value));
        // An additional text form of the value; fromJson takes the amount from "value" and doesn't
        // look at this key.
        obj.insert(QStringLiteral("value_s"), R7fmRecordDaily::bcd2String(item.value));
        sale.append(obj);
    }
    QJsonObject out;
    out.insert(QStringLiteral("records"), records);
    out.insert(QStringLiteral("sale"), sale);
    return out;
}

// Appends to what the model already holds. It returns false before any change if either array is
// absent; elements lacking a required key are skipped, which moves later entries to lower
// positions. m_valid isn't touched, so the caller has to set it.
bool R7fm::fromJson(const QJsonObject &obj)
{
    const QJsonValue records = obj.value(QStringLiteral("records"));
    const QJsonValue sale = obj.value(QStringLiteral("sale"));
    if (!records.isArray() || !sale.isArray())
        return false;

    const QJsonArray recordArray = records.toArray();
    m_index.reserve(m_index.size() + size_t(recordArray.size()));
    for (const QJsonValue &value : recordArray) {
        const QJsonObject e = value.toObject();
        if (!e.contains(QStringLiteral("date")) || !e.contains(QStringLiteral("type"))
            || !e.contains(QStringLiteral("number")) || !e.contains(QStringLiteral("address")))
            continue;
        R7fmIdx entry;
        entry.type = static_cast<recTypes>(e.value(QStringLiteral("type")).toInt());
        entry.number = static_cast<quint16>(e.value(QStringLiteral("number")).toInt());
        entry.address = static_cast<quint32>(e.value(QStringLiteral("address")).toInt());
        bool ok = false;
        const quint64 seconds = e.value(QStringLiteral("date")).toString().toULongLong(&ok, 10);
        // A date that isn't a plain decimal text is replaced by 0 and the entry is still kept.
        entry.date = datePresented(ok ? seconds : 0);
        const QJsonValue details = e.value(QStringLiteral("details"));
        if (details.isObject()) {
            const QJsonObject detailsObj = details.toObject();
            // Details without a class, or with an unknown one, leave the entry without a record
            // instead of rejecting it.
            if (detailsObj.contains(QStringLiteral("class"))) {
                if (auto record = recordForClass(detailsObj.value(QStringLiteral("class")).toString())) {
                    // Attached whatever its own reading says: it keeps what it could set.
                    record->fromJson(detailsObj);
                    entry.record = std::move(record);
                }
            }
        }
        m_index.push_back(std::move(entry));
    }

    const QJsonArray saleArray = sale.toArray();
    m_saleItems.reserve(m_saleItems.size() + size_t(saleArray.size()));
    for (const QJsonValue &value : saleArray) {
        const QJsonObject s = value.toObject();
        if (!s.contains(QStringLiteral("type")) || !s.contains(QStringLiteral("sign"))
            || !s.contains(QStringLiteral("value")))
            continue;
        R7FMSaleItem item;
        R7fmRecordDaily::array2bcd(s.value(QStringLiteral("value")).toString(), &item.value);
        item.type = static_cast<quint8>(s.value(QStringLiteral("type")).toInt());
        item.sign = s.value(QStringLiteral("sign")).toString();
        m_saleItems.push_back(std::move(item));
    }
    // Runs after both arrays are read, as it matches daily records against sale items. Daily
    // entries that came without usable details take no items.
    updateSaleToRD();
    return true;
}

// Prints the index fields alone, without the decoded records. The number after "I:" is the
// position that recordAtPos accepts.
QTextStream &operator<<(QTextStream &stream, const R7fm &fm)
{
    stream << "------FM REC DUMP START------------\n";
    int i = 0;
    for (auto it = fm.cbegin(); it != fm.cend(); ++it, ++i) {
        stream << "I: " << i << "\n"
               << "T: " << R7fm::recTypeToString(it->type) << "\n"
               << "D: " << it->date.FormatISOLocalDate() << " " << it->date.FormatISOLocalTime() << "\n"
               << "N: " << it->number << "\n"
               << "...........................\n";
    }
    stream << "------FM REC DUMP END------------\n";
    return stream;
}
