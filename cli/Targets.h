#pragma once

#include <QString>
#include <QStringList>

namespace yorsabat::data {
class Connection;
}

namespace yorsabat::cli {

// The databases of the connection's server whose names match the LIKE
// pattern, in the server's order, as the main window lists them (its list
// query; with showMasterDatabases the package's master databases too).
// Raises yorsabat::Error.
QStringList listDatabases(data::Connection &connection, const QString &pattern, bool showMasterDatabases);

// The names of a "--databases @file": one a line (UTF-8, or Windows-1254
// when not valid UTF-8), blanks around them and blank lines ignored, a name
// given twice (in any letter case) taken once. Raises yorsabat::Error.
QStringList readNamesFile(const QString &path);

struct NameMatch
{
    QStringList found;   // in the order asked, spelled as the server spells them
    QStringList unknown; // asked for, not on the server
};
// The wanted names against a server's, compared without regard to case.
NameMatch matchNames(const QStringList &wanted, const QStringList &onServer);

// A script or names file's text: UTF-8 (a byte-order mark dropped) when it
// is valid UTF-8, else Windows-1254. Raises yorsabat::Error naming the file.
QString readTextFile(const QString &path);

} // namespace yorsabat::cli
