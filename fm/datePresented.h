#pragma once

#include "r7fm_export.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// A fiscal time stamp: seconds since 2000-01-01 00:00:00 together with its
// broken-down calendar fields. Device files carry these times in UTC; the
// local forms use the built-in Polish summer-time table (2000-2098) and never
// the host's time zone, so a report reads the same on every computer.
//
// The fields follow the conventions of the C `tm` record (month 0-11, years
// since 1900). Every operation that sets the seconds breaks them up, and every
// operation that sets the fields combines them, except the default
// constructor, whose fields stay all zero (day 0 of January 1900).
class R7FM_EXPORT datePresented
{
public:
    datePresented();
    datePresented(quint64 seconds);
    datePresented(const QDate &date);
    datePresented(const QDateTime &dateTime);
    // Month counts from 0. Nothing is validated: a day beyond the month's end
    // simply adds days, and the fields keep what was given.
    datePresented(int year, int month, int day, int hour, int minute, int second);
    // A copy recomputes the fields from the seconds.
    datePresented(const datePresented &other);

    datePresented &operator=(const datePresented &other);
    datePresented &operator=(const QDate &date);
    datePresented &operator=(const QDateTime &dateTime);

    static datePresented from_offset_time2000(quint32 seconds);

    quint64 GetTicks() const { return m_seconds; }
    bool IsValid() const { return m_seconds != 0; }
    int year() const;

    // Seconds to fields. Values at or beyond 10000-01-01 read as
    // 9999-12-31 23:59:59; the seconds themselves are kept.
    void breakup();
    // Fields to seconds, exact for any field values. Months outside 0-11 carry
    // into the year; a sum before 2000-01-01 00:00:00 gives 0.
    void combine();
    void ResetToMidnight();
    void SetToEndDay();

    // The computer's clock as local wall-clock time (its seconds count local time).
    static datePresented Now();
    static datePresented NowUTC();

    // Offset of Polish local time from UTC for a UTC value, in seconds:
    // 7200 in summer time, 3600 otherwise, 0 outside the years 2000-2098.
    // Both transition instants count as summer time.
    static quint16 getTimeZone(const datePresented &value);
    datePresented UTCtoLocal() const;
    // A local value earlier than its own offset gives 0.
    datePresented LocalToUTC() const;

    // -1, 0 or 1 as a's calendar day is before, equal to or after b's (no zone).
    static int dayCompare(const datePresented &a, const datePresented &b);

    bool operator==(const datePresented &other) const { return m_seconds == other.m_seconds; }
    bool operator<(const datePresented &other) const { return m_seconds < other.m_seconds; }
    bool operator<=(const datePresented &other) const { return m_seconds <= other.m_seconds; }

    // The fields as held, without conversion.
    static QString FormatISOUTCDate(const datePresented &value);
    static QString FormatISOUTCTime(const datePresented &value);
    static QString FormatISOUTCTimeNoSec(const datePresented &value);
    static QString FormatISOUTCDateTimeNoSec(const datePresented &value);
    static QString FormatISOUTCDateTimeZulu(const datePresented &value);
    QString FormatISODate() const;
    QString FormatISODateTimeNoSec() const;
    QString FormatISOTime() const;

    // Polish local time; the zero value is formatted without an offset.
    QString FormatISOLocalDate() const;
    QString FormatISOLocalDateTimeNoSec() const;
    QString FormatISOLocalTime() const;

private:
    struct Fields
    {
        int second = 0;
        int minute = 0;
        int hour = 0;
        int day = 0;   // 1-31
        int month = 0;   // 0-11
        int year = 1900; // full year
    };

    static Fields fieldsOf(quint64 seconds);
    static Fields localFieldsOf(const datePresented &value);
    static QString dateText(const Fields &f);
    static QString timeText(const Fields &f, bool withSeconds);
    void setFields(int year, int month, int day, int hour, int minute, int second);

    Fields m_fields;
    quint64 m_seconds = 0;
};

R7FM_EXPORT datePresented operator+(const datePresented &value, const quint16 &seconds);
