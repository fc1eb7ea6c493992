/*
 * Escapes typed text for T-SQL by doubling the one character that would close each context: the
 * quote in literals, the bracket in names.
 */
#include "core/TSql.h"

namespace yorsabat::tsql {

QString literalText(const QString &text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return doubled;
}

QString quotedIdentifier(const QString &name)
{
    QString doubled = name;
    doubled.replace(QLatin1Char(']'), QLatin1String("]]"));
    // For example, a]b becomes [a]]b].
    return QLatin1Char('[') + doubled + QLatin1Char(']');
}

QString useStatement(const QString &database) { return QLatin1String("USE ") + quotedIdentifier(database); }

} // namespace yorsabat::tsql
