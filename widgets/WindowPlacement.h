#pragma once

#include <QList>
#include <QRect>

class QWidget;

namespace yorsabat {

// Where a window with a stored frame rectangle opens: where it was stored
// when the whole of it lies in a screen's available area. Otherwise it is
// shrunk to fit the screen that holds most of it and moved just far enough
// to lie wholly on it, so that no column or row of it is out of reach; one
// on no screen (saved on a screen since removed) goes to the top-left of the
// primary screen's available area, shrunk to fit it.
QRect placeOnScreens(const QRect &stored, const QList<QRect> &availableAreas, const QRect &primaryArea);

// Moves a top-level window from its stored place onto the screens present
// now, by placeOnScreens; call before it is first shown.
void placeOnPresentScreens(QWidget &window);

} // namespace yorsabat
