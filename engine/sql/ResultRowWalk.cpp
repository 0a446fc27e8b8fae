#include "ResultRowWalk.h"

#include <QAbstractItemModel>

void ResultRowWalk::advance(const QAbstractItemModel &model, int volumeColumn, int pathColumn, bool keepSelection)
{
    const int rows = model.rowCount();
    if (nextRow > rows) {
        // A reset that kept fewer rows: what was found may be gone, so walk
        // them again. The columns were sized already: keep that.
        ResultRowWalk again;
        again.paths = paths;
        again.firstRowsSeen = firstRowsSeen;
        *this = again;
    }
    const bool wantRow = keepSelection && !paths.isEmpty();
    for (; nextRow < rows; ++nextRow) {
        const bool rowSettled = !wantRow || chosenRow >= 0;
        if (rowSettled && mixedVolumes)
            break;
        const int row = nextRow;
        if (!mixedVolumes) {
            const QVariant volume = model.index(row, volumeColumn).data();
            if (!haveVolume) {
                firstVolume = volume;
                haveVolume = true;
            } else if (volume != firstVolume) {
                mixedVolumes = true;
            }
        }
        if (!rowSettled && paths.contains(model.index(row, pathColumn).data().toString()))
            chosenRow = row;
    }
}
