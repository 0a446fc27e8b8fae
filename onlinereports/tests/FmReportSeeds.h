#pragma once

// The input layout of the fuzz_fmreports target, shared by the target and the
// tool that writes its seeds:
//   [0] flags: bit 0 byDate (both blocks), bit 1 summaryOnly (both blocks), bits 2-7
//       the printDaily flags compact, invoices, fees, omit-currency, no-header, rates-changed
//   [1] numberFrom, [2] numberTo (0xFF stands for 2^32 - 1; both blocks)
//   [3] first day, [4] last day: 16-day steps from 2014-01-01
//   [5] device: a row of the built-in catalogue, modulo its size
//   [6] event filter: 0 -> -1, 1 -> 0, 2..28 -> 1..27, otherwise the byte as a signed raw value
//   [7..8] length n (big-endian) of the CERT.DAT slice that follows
//   [9..9+n) CERT.DAT, then the model's JSON form

#include <QByteArray>
#include <QtGlobal>

namespace fmreportseeds {

constexpr int kHeaderSize = 9;

inline QByteArray input(quint8 flags, quint8 from, quint8 to, quint8 firstDay, quint8 lastDay, quint8 device,
                        quint8 filter, const QByteArray &certDat, const QByteArray &json)
{
    QByteArray out;
    out.append(char(flags)).append(char(from)).append(char(to)).append(char(firstDay)).append(char(lastDay));
    out.append(char(device)).append(char(filter));
    const int n = qMin(certDat.size(), 0xFFFF);
    out.append(char(n >> 8)).append(char(n & 0xFF));
    return out + certDat.left(n) + json;
}

} // namespace fmreportseeds
