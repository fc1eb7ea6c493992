/*
 * Turns the command line's database choices into names. It lists the server's databases through
 * its list query and reads a names file decoded the way a script file is. It then matches the
 * wanted names against the server's without regard to case. readNamesFile builds on readTextFile,
 * and matchNames takes what the other two produce.
 */
#include "cli/Targets.h"

#include "core/ScriptEncoding.h"
#include "core/Error.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "server/DatabaseList.h"

#include <QFile>
#include <QHash>
#include <QSet>

namespace yorsabat::cli {

QStringList listDatabases(data::Connection &connection, const QString &pattern, bool showMasterDatabases)
{
    data::Query query(connection, QStringLiteral("ADOQuery2"));
    query.setSql(server::databaseListSql(pattern, showMasterDatabases));
    query.open();
    // The column's position is looked up once and serves every row below.
    const int name = query.requireField(u"name");
    const data::ResultSet &rows = *query.result();
    QStringList names;
    for (std::int64_t row = 0, count = rows.rowCount(); row < count; ++row)
        names.append(rows.asText(row, name));
    return names;
}

QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Dosya okunamadı: %1 (%2)").arg(path, file.errorString()));
    // As the window opens a script file: UTF-8 (with or without its mark) or
    // Windows-1254, every line ending as "\n".
    return decodeScript(file.readAll()).text;
}

QStringList readNamesFile(const QString &path)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString &line : readTextFile(path).split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        // Duplicates are found by case-folded form, so the first spelling wins: the lines " Stok
        // ", "", "STOK" give just "Stok".
        if (!name.isEmpty() && !seen.contains(name.toCaseFolded())) {
            seen.insert(name.toCaseFolded());
            names.append(name);
        }
    }
    return names;
}

NameMatch matchNames(const QStringList &wanted, const QStringList &onServer)
{
    QHash<QString, QString> byFolded;
    for (const QString &name : onServer)
        byFolded.insert(name.toCaseFolded(), name);
    NameMatch match;
    for (const QString &name : wanted) {
        const auto it = byFolded.constFind(name.toCaseFolded());
        // A missing name goes to unknown as the caller spelled it; a name asked twice lands twice,
        // since nothing here removes duplicates.
        if (it == byFolded.cend())
            match.unknown.append(name);
        else
            match.found.append(*it);
    }
    return match;
}

} // namespace yorsabat::cli
