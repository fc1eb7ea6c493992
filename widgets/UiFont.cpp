/*
 * Returns a fixed list of family names and picks the first one the font database reports as
 * installed.
 */
#include "widgets/UiFont.h"

#include <QFontDatabase>

namespace yorsabat::widgets {

QStringList preferredUiFamilies() { return {QStringLiteral("Carlito"), QStringLiteral("Liberation Sans")}; }

QString firstInstalledFamily(const QStringList &families)
{
    for (const QString &family : families)
        if (QFontDatabase::hasFamily(family))
            return family;
    return QString();
}

} // namespace yorsabat::widgets
