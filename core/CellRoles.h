#pragma once

#include <Qt>

// Item roles the grids' models answer beside Qt's own, for the views'
// helpers (which know nothing of where the rows come from).
namespace yorsabat {

// true for a cell holding a number: shown whole, never broken across lines.
inline constexpr int NumberCellRole = Qt::UserRole + 1;

// The cell's value as exactly as it is held, numbers with the locale's
// decimal separator: what copying the cell gives, whatever the display rounds.
inline constexpr int ExactTextRole = Qt::UserRole + 2;

} // namespace yorsabat
