#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdio>
#include <cstdlib>

// A small reader of the program's CSV files for the fuzz targets: ";"
// between cells, LF between records, a cell that starts with a double quote
// runs to the closing one ("" inside stands for one quote) and may hold ";"
// and LF. Returns the records' cells as a spreadsheet would read them.
inline QVector<QStringList> readCsv(const QString &text)
{
    QVector<QStringList> records;
    QStringList cells;
    QString cell;
    bool quoted = false;
    bool cellStarted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"') && !cellStarted) {
            quoted = true;
            cellStarted = true;
        } else if (c == QLatin1Char(';')) {
            cells << cell;
            cell.clear();
            cellStarted = false;
        } else if (c == QLatin1Char('\n')) {
            cells << cell;
            records << cells;
            cells.clear();
            cell.clear();
            cellStarted = false;
        } else {
            cell += c;
            cellStarted = true;
        }
    }
    if (cellStarted || !cells.isEmpty() || !cell.isEmpty()) {
        cells << cell;
        records << cells;
    }
    return records;
}

// The value inside a formula-text cell as read back: ="value" with "" as ".
inline bool formulaValue(const QString &cell, QString *value)
{
    if (!cell.startsWith(QLatin1String("=\"")) || !cell.endsWith(QLatin1Char('"')) || cell.size() < 3)
        return false;
    *value = cell.mid(2, cell.size() - 3).replace(QLatin1String("\"\""), QLatin1String("\""));
    return true;
}

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                        \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
