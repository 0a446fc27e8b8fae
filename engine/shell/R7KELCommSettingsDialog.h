#pragma once

#include "r7kengine_export.h"

#include <QDialog>
#include <QHostInfo>

#include <functional>
#include <memory>

class R7KELDiskCacheItem;
class QStringList;

namespace Ui {
class R7KELCommSettingsDialog;
}

// Names a device and says how to reach it: address, port, protocol and
// whether the fiscal memory is skipped. New-device mode (the default) checks
// the name against the names in use and remembers the address as the last
// one used; edit mode (after setItem) keeps the name fixed and remembers
// nothing. Inputs are checked as they change; a host name is resolved before
// the dialog accepts (result 1).
//
// GUI thread only. The host look-up is asynchronous: its answer may arrive
// after the user cancelled, and then changes nothing but the busy indicator.
class R7KENGINE_EXPORT R7KELCommSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // Starts resolving the host; the answer goes to dialog->printResults.
    using HostLookup = std::function<void(R7KELCommSettingsDialog *dialog, const QString &host)>;

    explicit R7KELCommSettingsDialog(QWidget *parent = nullptr);
    ~R7KELCommSettingsDialog() override;
    R7KELCommSettingsDialog(const R7KELCommSettingsDialog &) = delete;
    R7KELCommSettingsDialog &operator=(const R7KELCommSettingsDialog &) = delete;

    // Not owned; must outlive the dialog.
    void setUsedNames(QStringList *names);
    void setItem(const R7KELDiskCacheItem &item);
    void fillItem(R7KELDiskCacheItem &item) const;

    // For tests: replaces Qt's resolver; nullptr restores it.
    void setHostLookup(HostLookup lookup);

public slots:
    void on_m_accept_clicked();
    void on_pushButton_2_clicked();
    void onIpValidator();
    void on_m_name_textChanged(const QString &text);
    void on_m_ip_textChanged(const QString &text);
    void printResults(const QHostInfo &info);
    void resizeTimer();
    void on_m_defPort_clicked();
    void on_m_protocol_currentIndexChanged(int index);

private:
    void checkInput();
    void storeLastAddress(const QString &address);

    struct Private;
    std::unique_ptr<Private> d;
};
