#pragma once
// The steps of the scale run (bench/ScaleRun.cpp), each run in a process of
// its own so that its peak resident size is its own. A step prints one
// "RESULT {json}" line per figure; the run collects them into its table.
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace scale {

// Where the files of one size live, all under the run's data folder.
struct Layout
{
    QString data;     // the run's folder (kept between runs)
    qint64 documents = 0;
    int saleLines = 0;
    int threads = 3;  // signing threads of the fixture
    // An archive the archive step opens instead of the imported device's
    // (another helper's signed device, say); the other steps need none.
    QString archive;

    // The signed device the simulator serves; kept.
    QString fixture() const;
    QString sizeFolder() const;
    QString readoutData() const;
    QString exportZip() const;
    QString importData() const;
    QString scratch() const;
    // The one device folder under a data folder's "cache", empty when none.
    static QString deviceFolder(const QString &dataFolder);
};

// One line of the table: a product figure next to its floor.
struct Figure
{
    QString step;
    double seconds = 0;
    qint64 units = 0;        // what the per-unit cost divides by
    QString unitName = QStringLiteral("document");
    QString floorName;
    double floorSeconds = 0; // 0: no floor
    qint64 rssGrowthKb = -1; // the product part's peak over its start
    QString load;            // load averages as the figure started and ended
    QString note;

    QJsonObject toJson() const;
    static Figure fromJson(const QJsonObject &object);
};

void emitFigure(const Figure &figure);

// The product part of a step: its time, the load around it and its peak
// resident size over the size it started with.
struct Measured
{
    double seconds = 0;
    qint64 growthKb = -1;
    QString load;
};
Measured measure(const std::function<void()> &work);
Figure figure(const QString &step, const Measured &measured, qint64 units);

// Writes the fixture when it is missing; false on a failure.
bool prepare(const Layout &layout);
// Serves the fixture's device files on 127.0.0.1 (FSP over UDP) until stdin
// closes; prints "port N" once it listens.
int serve(const QString &fixture);

int readoutStep(const Layout &layout);
int rereadStep(const Layout &layout);
int exportStep(const Layout &layout);
int importStep(const Layout &layout);
int archiveStep(const Layout &layout);
int reportsStep(const Layout &layout);

} // namespace scale
