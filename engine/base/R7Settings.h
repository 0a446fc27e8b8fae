#pragma once

#include "r7kengine_export.h"

#include <QMap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QVector>

class QJsonObject;

// The user's settings, kept in "ustawienia.json" in the data folder. The file
// is the user's own and may be edited by hand: loading takes what it can per
// key and stores values of the right type as read, without range checks (the
// users of a value check its range), so nothing the user wrote is lost
// silently. Saving replaces the file atomically.
//
// Three values are never saved: the maintainer and debug-graphics flags (from
// "debug.ini") and the document view's geometry.
//
// GUI thread; workers copy the values they need when they start.
class R7KENGINE_EXPORT R7Settings
{
public:
    struct SortOrder
    {
        int column = 0;
        int order = 0;
    };

    R7Settings();

    // Keeps the path for save(), then reads the file; false (with one log
    // line) when it cannot be read or holds no settings object, leaving every
    // value as it was.
    bool loadSettings(const QString &path);
    // Reads the file's root object; false, with one log line, when the file
    // cannot be opened, is not JSON, or its root is not a non-empty object.
    static bool loadJson(const QString &path, QJsonObject &object);
    // Writes every stored value to the kept path, replacing the old file only
    // once the new one is complete.
    bool save();

    QString filePath() const { return m_path; }

    int traceLevel() const { return m_traceLevel; }
    void setTraceLevel(int level); // never below -10
    bool tracingEnabled() const { return m_tracingEnabled; }
    void setTracingEnabled(bool on) { m_tracingEnabled = on; }
    bool commTracing() const { return m_commTracing; }
    void setCommTracing(bool on) { m_commTracing = on; }
    int readTimeout() const { return m_readTimeout; }
    void setReadTimeout(int seconds) { m_readTimeout = seconds; }
    QString reportPlace() const { return m_reportPlace; }
    void setReportPlace(const QString &place) { m_reportPlace = place; }
    QString reportFolder() const { return m_reportFolder; }
    void setReportFolder(const QString &folder) { m_reportFolder = folder; }
    QString loadFolder() const { return m_loadFolder; }
    void setLoadFolder(const QString &folder) { m_loadFolder = folder; }
    QString exportFolder() const { return m_exportFolder; }
    void setExportFolder(const QString &folder) { m_exportFolder = folder; }
    int reportFormat() const { return m_reportFormat; }
    void setReportFormat(int format) { m_reportFormat = format; }
    QString lastAddress() const { return m_lastAddress; }
    void setLastAddress(const QString &address) { m_lastAddress = address; }
    // The address the device-information query asks (a private default).
    QString deviceQueryAddress() const { return m_deviceQueryAddress; }
    void setDeviceQueryAddress(const QString &address) { m_deviceQueryAddress = address; }
    bool reportWithoutGraphics() const { return m_reportWithoutGraphics; }
    void setReportWithoutGraphics(bool on) { m_reportWithoutGraphics = on; }
    bool useAlternativeFont() const { return m_useAlternativeFont; }
    void setUseAlternativeFont(bool on) { m_useAlternativeFont = on; }
    void setAlternativeFont(const QString &family) { m_alternativeFont = family; }
    // The alternative font when it is in use or asked for, else "Liberation Mono".
    QString fontName(bool alternative) const;

    bool mainWindowMaximized() const { return m_mainWindowMaximized; }
    void setMainWindowMaximized(bool on) { m_mainWindowMaximized = on; }
    QPoint mainWindowPosition() const { return m_mainWindowPosition; }
    void setMainWindowPosition(const QPoint &position) { m_mainWindowPosition = position; }
    QSize mainWindowSize() const { return m_mainWindowSize; }
    void setMainWindowSize(const QSize &size) { m_mainWindowSize = size; }
    QVector<int> splitterSizes() const { return m_splitterSizes; }
    void setSplitterSizes(const QVector<int> &sizes) { m_splitterSizes = sizes; }

    bool maintainer() const { return m_maintainer; }
    void setMaintainer(bool on) { m_maintainer = on; }
    bool debugGraphics() const { return m_debugGraphics; }
    void setDebugGraphics(bool on) { m_debugGraphics = on; }
    QPoint documentViewPosition() const { return m_documentViewPosition; }
    void setDocumentViewPosition(const QPoint &position) { m_documentViewPosition = position; }
    QSize documentViewSize() const { return m_documentViewSize; }
    void setDocumentViewSize(const QSize &size) { m_documentViewSize = size; }

    // Sort column and order per list: "documents" (saved) and "sale" (kept
    // while the program runs).
    QMap<QString, SortOrder> &sortOrders() { return m_sortOrders; }
    const QMap<QString, SortOrder> &sortOrders() const { return m_sortOrders; }

private:
    void apply(const QJsonObject &root);

    QString m_path;
    QSize m_mainWindowSize;
    QPoint m_mainWindowPosition;
    bool m_mainWindowMaximized = false;
    QString m_reportFolder;
    QString m_reportPlace;
    QString m_loadFolder;
    QVector<int> m_splitterSizes;
    int m_reportFormat = 0;
    bool m_reportWithoutGraphics = false;
    int m_traceLevel = -10;
    bool m_tracingEnabled = false;
    bool m_commTracing = false;
    int m_readTimeout = 10;
    QString m_lastAddress;
    QString m_deviceQueryAddress;
    bool m_maintainer = false;
    bool m_debugGraphics = false;
    QMap<QString, SortOrder> m_sortOrders;
    QSize m_documentViewSize{0, 0};
    QPoint m_documentViewPosition;
    QString m_exportFolder;
    bool m_useAlternativeFont = false;
    QString m_alternativeFont;
};

// The device name as stored under "name" in "device.json": its UTF-8 bytes in
// standard Base64 with padding.
R7KENGINE_EXPORT QString nameToBase64(const QString &name);
// The name back from its stored text. Text that is not the canonical Base64 of
// printable UTF-8 is a name written before names were encoded, and comes back
// as given. Never fails.
R7KENGINE_EXPORT QString nameFromBase64(const QString &text);
