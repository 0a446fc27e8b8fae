#pragma once

#include "r7kengine_export.h"

#include <QString>

#include <map>
#include <set>

// The Polish names of the codes found in journal documents and in the document
// index: document and event types (with the two type groups of the document
// filter), payment forms, extra-line labels, and a device's usage and
// ownership types.
//
// A plain value with no input: every table is built by the constructor from
// constants and the fiscal-memory model's event table, so instances may be
// built on several threads at once. Build one per owner or per operation,
// never per look-up; each look-up is one ordered-map search.
class R7KENGINE_EXPORT NameTables
{
public:
    struct NameEntry
    {
        // Documents of the type carry a cancelled state (the list filters by status).
        bool statusFilter = false;
        // Documents of the type carry a number (the list filters by number range).
        bool numberFilter = false;
        // The document-type codes the entry stands for: its own code, or a group's members.
        std::set<int> codes;
        int code = 0;
        // Preferred display text; empty for every entry but code 0.
        QString label;
        QString name;
    };

    NameTables();

    // Every type entry in ascending code order, as the type filter lists them.
    const std::map<int, NameEntry> &entries() const { return m_entries; }

    // layout2: the device's electronic-journal layout is 2; it renames event 26.
    QString typeName(int code, bool layout2) const;
    QString displayName(int code, bool layout2) const;
    // secondSet: the device's electronic-journal layout is 1 or 2; "???" for an unknown form.
    QString paymentFormName(int form, bool secondSet) const;
    // Empty for an unknown key.
    QString extraLineLabel(int key) const;
    // "Inny" for any code outside the table.
    QString usageTypeName(int code) const;
    QString ownershipTypeName(int code) const;

private:
    void addEntry(int code, const QString &name, bool statusFilter, bool numberFilter, std::set<int> codes = {});
    const QString *layout2Override(int code, bool layout2) const;

    std::map<int, NameEntry> m_entries;
    std::map<int, std::map<int, QString>> m_paymentForms;
    std::map<int, QString> m_extraLineLabels;
};

// The entry type under the name its users know it by.
using NameEntry = NameTables::NameEntry;
