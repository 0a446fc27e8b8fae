#pragma once

// The seeds of fuzz_fmreports: the report tests' memories, a one-year
// scenario, and damaged variants of their JSON form, each behind a header
// choosing parameters (FmReportSeeds.h).

#include "FmReportSeeds.h"
#include "FmScenarios.h"
#include "ReportMemories.h"

#include <QJsonDocument>

#include <vector>

namespace fmseedmemories {

struct Seed
{
    QString name;
    QByteArray bytes;
};

inline QByteArray jsonOf(const R7fm &fm)
{
    return QJsonDocument(fm.toJson()).toJson(QJsonDocument::Compact);
}

inline std::vector<Seed> all()
{
    using namespace reportrig;
    std::vector<Seed> seeds;
    R7DeviceDescriptionCatalog catalog;
    const auto add = [&](const QString &name, const R7fm &fm, quint8 flags, quint8 from, quint8 to, quint8 firstDay,
                         quint8 lastDay, quint8 device, quint8 filter, const QByteArray &certDat = QByteArray()) {
        seeds.push_back({ name, fmreportseeds::input(flags, from, to, firstDay, lastDay, device, filter, certDat,
                                                     jsonOf(fm)) });
    };
    // Devices by catalogue row: 0 is device 0, 11 is device 104; days are
    // 16-day steps from 2014-01-01 (232 is 2024-03-01).
    const auto oneCurrencyModel = load(oneCurrency(), &catalog);
    add(QStringLiteral("one-currency"), *oneCurrencyModel, 0x08, 1, 3, 0, 0, 11, 0);
    add(QStringLiteral("one-currency-dates-summary"), *oneCurrencyModel, 0x03 | 0x40, 1, 3, 232, 233, 11, 6);
    add(QStringLiteral("rates-and-currency"), *load(ratesAndCurrency(), &catalog), 0x01 | 0x80, 1, 3, 233, 234, 0, 0);
    add(QStringLiteral("closed-summary"), *load(closedMemory(), &catalog), 0x02, 2, 2, 0, 0, 11, 17);
    add(QStringLiteral("stored-gap"), *load(numbered({ 1, 2, 4, 5, 65535 }), &catalog), 0x04, 1, 0xFF, 0, 0, 11, 1);

    add(QStringLiteral("day-boundaries"), *load(dayBoundaryMemory(true), &catalog), 0x01, 1, 1, 228, 248, 11, 0);

    // The event, sale and certificates reports' memories: one event of each
    // type with a key replacement's certificate, every range of the sale
    // report, an event filter on currency changes.
    testkit::FmBuilder events = eachEventType();
    events.certificate(3, QByteArray(100, char(0x5A)));
    add(QStringLiteral("each-event-type"), *load(events, &catalog), 0x00, 1, 1, 0, 0, 11, 0, events.certDat());
    add(QStringLiteral("each-event-type-filter"), *load(events, &catalog), 0x01, 1, 1, 234, 235, 11, 6,
        events.certDat());
    const testkit::FmBuilder sale = saleReports(true);
    add(QStringLiteral("sale-numbers"), *load(sale, &catalog), 0x00, 2, 3, 0, 0, 11, 0);
    add(QStringLiteral("sale-after-last-report"), *load(sale, &catalog), 0x01, 1, 1, 233, 234, 11, 0);
    add(QStringLiteral("sale-no-invoices"), *load(saleReports(false, 0, 0, 0x80000), &catalog), 0x01, 1, 1, 232, 233,
        0, 1);

    // A year of the long scenario, with its sale items cut to keep the seed small.
    const testkit::FmScenarioFiles year = testkit::fmTenYears(1);
    R7fm scenario(year.recIdx, year.recData, year.certDat, year.ecrData, &catalog);
    scenario.addSale(year.saleDat.left(27 * 400));
    add(QStringLiteral("scenario-year"), scenario, 0x00, 1, 0xFF, 0, 0, 11, 0, year.certDat);

    // Damaged variants of the JSON form.
    const auto variant = [&](const QString &name, const std::function<void(QJsonArray &)> &edit) {
        add(name, *edited(*oneCurrencyModel, &catalog, edit), 0x08, 1, 3, 0, 0, 11, 0);
    };
    variant(QStringLiteral("damaged-no-details"), [](QJsonArray &r) {
        editRecord(r, 2, [](QJsonObject &o) { o.remove(QStringLiteral("details")); });
    });
    variant(QStringLiteral("damaged-other-class"), [](QJsonArray &r) {
        editRecord(r, 1, [](QJsonObject &o) { o.insert(QStringLiteral("type"), 3); });
        editRecord(r, 2, [](QJsonObject &o) { o.insert(QStringLiteral("type"), 16); });
    });
    variant(QStringLiteral("damaged-swapped-dates"), [](QJsonArray &r) {
        QJsonObject a = r.at(1).toObject();
        QJsonObject b = r.at(3).toObject();
        const QJsonValue date = a.value(QStringLiteral("date"));
        a.insert(QStringLiteral("date"), b.value(QStringLiteral("date")));
        b.insert(QStringLiteral("date"), date);
        r.replace(1, a);
        r.replace(3, b);
    });
    variant(QStringLiteral("damaged-number-65535"), [](QJsonArray &r) {
        editRecord(r, 2, [](QJsonObject &o) { o.insert(QStringLiteral("number"), 65535); });
    });
    variant(QStringLiteral("damaged-no-fiscalisation"), [](QJsonArray &r) {
        editRecord(r, 0, [](QJsonObject &o) { o.remove(QStringLiteral("details")); });
    });
    // Records of another class where the event report prints details.
    const auto eventsModel = load(events, &catalog);
    add(QStringLiteral("damaged-event-records"), *edited(*eventsModel, &catalog, [](QJsonArray &r) {
        // Position p holds type p + 1; position 15 the inspection.
        const QJsonObject inspection = r.at(15).toObject().value(QStringLiteral("details")).toObject();
        for (int i = 1; i < 15; ++i)
            editRecord(r, i, [&](QJsonObject &o) { o.insert(QStringLiteral("details"), inspection); });
        editRecord(r, 15, [](QJsonObject &o) { o.remove(QStringLiteral("details")); });
    }), 0x00, 1, 1, 0, 0, 11, 0, events.certDat());
    variant(QStringLiteral("damaged-huge-date"), [](QJsonArray &r) {
        editRecord(r, 3, [](QJsonObject &o) { o.insert(QStringLiteral("date"), QStringLiteral("18446744073709551615")); });
    });
    return seeds;
}

} // namespace fmseedmemories
