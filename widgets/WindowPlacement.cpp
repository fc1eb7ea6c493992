#include "widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace yorsabat {

QRect placeOnScreens(const QRect &stored, const QList<QRect> &availableAreas, const QRect &primaryArea)
{
    for (const QRect &area : availableAreas)
        if (area.intersects(stored))
            return stored;
    if (primaryArea.isEmpty())
        return stored;
    return QRect(primaryArea.topLeft(),
                 QSize(std::min(stored.width(), primaryArea.width()),
                       std::min(stored.height(), primaryArea.height())));
}

void placeOnPresentScreens(QWidget &window)
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect placed = placeOnScreens(QRect(window.pos(), window.size()), areas,
                                        primary ? primary->availableGeometry() : QRect());
    window.move(placed.topLeft());
    window.resize(placed.size());
}

} // namespace yorsabat
