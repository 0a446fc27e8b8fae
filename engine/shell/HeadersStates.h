#pragma once

#include "r7kengine_export.h"

#include <QObject>

#include <memory>

class QHeaderView;

// Which columns of the lists the user resized by hand, so that a new query
// leaves their widths alone. Tables are numbered: 2 is the document list,
// 1 the sale-line list, 0 unused. A marked column gets the mark brush
// rgb(51, 204, 255) as its header background in the table's model (which a
// ColoredHeaderView draws as a bracket); the others get a transparent brush.
//
// Every sectionResized of a registered header marks its column while not
// suspended, also resizes made by the program: whoever sizes columns itself
// clears the marks afterwards (unmodifyHeader). Suspended after
// construction, until the tables are set up. GUI thread only.
class R7KENGINE_EXPORT HeadersStates : public QObject
{
    Q_OBJECT
public:
    explicit HeadersStates(QObject *parent = nullptr);
    ~HeadersStates() override;

    void setHeaderView(int which, QHeaderView *view);
    void setSuspended(bool suspended);
    bool isModified(int which) const;

public slots:
    void sectionResized(int logicalIndex, int oldSize, int newSize);
    void sectionHandleDoubleClicked(QHeaderView *ptr, int logicalIndex);
    void unmodifyHeader(int which);

private:
    void refresh(int which);

    struct Private;
    std::unique_ptr<Private> d;
};
