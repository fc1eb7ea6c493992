/*
 * Works out where a window with a stored rectangle should open on the screens present now.
 * placeOnPresentScreens gathers each screen's available area and the primary one, passes them to
 * placeOnScreens, then moves and resizes the window to the result.
 */
#include "widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace yorsabat {

QRect placeOnScreens(const QRect &stored, const QList<QRect> &availableAreas, const QRect &primaryArea)
{
    for (const QRect &area : availableAreas)
        if (area.contains(stored))
            return stored;
    QRect target = primaryArea;
    // The overlap is an area, width times height, held in 64 bits so that large rectangles cannot
    // overflow an int. The strict > keeps the first area listed when two overlaps are equal.
    qint64 mostShown = 0;
    for (const QRect &area : availableAreas) {
        const QRect shown = area.intersected(stored);
        const qint64 size = qint64(shown.width()) * shown.height();
        if (!shown.isEmpty() && size > mostShown) {
            mostShown = size;
            target = area;
        }
    }
    // With no overlapping screen and an empty primary area (no primary screen), the stored
    // rectangle is returned unchanged.
    if (target.isEmpty())
        return stored;
    const QSize fitted(std::min(stored.width(), target.width()), std::min(stored.height(), target.height()));
    if (mostShown == 0)
        return QRect(target.topLeft(), fitted); // on no screen now: where it is surely seen
    // The upper bound is the leftmost position whose right edge still lies inside target. For
    // target left 0, right 1919 and a width of 800, the bound is 1120, so a stored left of 1500
    // moves to 1120.
    const int left = std::clamp(stored.left(), target.left(), target.right() + 1 - fitted.width());
    const int top = std::clamp(stored.top(), target.top(), target.bottom() + 1 - fitted.height());
    return QRect(QPoint(left, top), fitted);
}

void placeOnPresentScreens(QWidget &window)
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect placed =
        placeOnScreens(QRect(window.pos(), window.size()), areas, primary ? primary->availableGeometry() : QRect());
    window.move(placed.topLeft());
    window.resize(placed.size());
}

} // namespace yorsabat
