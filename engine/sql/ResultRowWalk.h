#pragma once

#include <QSet>
#include <QString>
#include <QVariant>

class QAbstractItemModel;

// Follows a list's result while it streams in, a chunk at a time: the row
// that holds a document the user had selected before the query, and whether
// the rows come from more than one volume (then volume zero gets its mark).
// Each row is looked at once, however many chunks arrive.
struct ResultRowWalk
{
    QSet<QString> paths; // the selection to find again, by archive path
    int nextRow = 0;
    int chosenRow = -1;
    bool mixedVolumes = false;
    bool haveVolume = false;
    QVariant firstVolume;
    bool firstRowsSeen = false;

    void advance(const QAbstractItemModel &model, int volumeColumn, int pathColumn, bool keepSelection);
};
