#pragma once

#include "r7kengine_export.h"

#include <QMap>
#include <QString>

// Which actions, menus and filter fields of the main window are enabled and
// which are shown, as pure functions of what the window holds. The window
// gathers the input, calls one of them and applies the result by object name
// (a menu by its object name as well); an object absent from a map keeps
// its state. Any thread.
namespace MainWindowRules {

// Capability bits of a device description the rules read.
constexpr quint64 kReducedTicketsFlag = 0x1000000; // T
constexpr quint64 kSaleDocTypeFlag = 0x1000;

struct NormalPageInput
{
    bool deviceChosen = false;  // D: a device row is selected and current
    bool fiscalData = false;    // F: the current row has fiscal-memory data
    bool journalData = false;   // P: the current row has journal data
    bool deviceOpen = false;    // O
    bool docSelection = false;  // S: rows are selected in the documents list
    quint64 deviceFlags = 0;    // of the open device (T = kReducedTicketsFlag)
    quint32 journalLayout = 0;  // of the open device (V: 2)
    bool docLoaded = false;     // a device's documents are in the list
    bool filterActive = false;  // the documents filter has conditions
    int typeIndex = 0;          // current index of "m_docType"
    int typeCode = -1;          // its item data, -1 for "--- Wszystkie ---"
    bool useDates = false;
    bool useTimes = false;
    bool useNumbers = false;
    bool withNip = false;
    bool withTotal = false;
    bool withSysnum = false;
    bool withTransact = false;
};

struct SalePageInput
{
    bool summaryVisible = false;
    bool saleSelection = false; // rows are selected in the sale-line list
    bool filterActive = false;
    quint64 deviceFlags = 0;
    int saleDocTypeIndex = 0;
    bool useDates = false;
    bool useTimes = false;
    bool useNumbers = false;
    bool useNumbersEnabled = true;
    bool useValues = false;
    bool useValuesEnabled = true;
    bool withNip = false;
};

struct PageStates
{
    QMap<QString, bool> enabled;
    QMap<QString, bool> visible;
    // The filter label of the page ("m_filterLabel" or "m_saleFiltered").
    QString filterLabel;
    QString filterLabelText;
    QString filterLabelStyle;
    // Sale page: icon key of "m_summary" and the style of "m_summaryLabel"; -1 on the normal page.
    int summaryIcon = -1;
    QString summaryLabelStyle;
};

R7KENGINE_EXPORT PageStates normalPage(const NormalPageInput &in);
R7KENGINE_EXPORT PageStates salePage(const SalePageInput &in);

} // namespace MainWindowRules
