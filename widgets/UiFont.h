#pragma once

#include <QString>
#include <QStringList>

namespace yorsabat::widgets {

// The families the windows are drawn in, narrowest first: metric-compatible
// faces (Carlito, Liberation Sans) keep captions within controls laid out
// for a narrow system font.
QStringList preferredUiFamilies();

// The first of `families` that is installed; empty when none is.
QString firstInstalledFamily(const QStringList &families);

} // namespace yorsabat::widgets
