#pragma once

#include <QString>
#include <QStringList>

namespace yorsabat::cli {

// What the command line asks for. The password is never one of them: it
// comes from YORSABAT_PASSWORD, the --ini file or a prompt.
struct Arguments
{
    static inline const QString kDefaultConnectionPrefix =
        QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;"); // the "Ayarlar" tab's default

    QStringList servers; // --server, as many as given, in order
    QString user;        // --user
    QString databases;   // --databases: a LIKE pattern, or "@" and a file of names
    QString scriptFile;  // --file
    int parallel = 1;    // --parallel: connections per server
    bool continueOnError = false;
    bool transaction = false; // one transaction per database
    bool noGo = false;        // the script is one batch, GO lines included
    QString logFile;          // --log: .xlsx or .csv
    QString resultFile;       // --result: .xlsx or .csv; the script is opened as a query
    QString ledgerFile;       // --resume
    QString iniFile;          // --ini: the window's settings file
    QString connectionPrefix = kDefaultConnectionPrefix;
    bool yes = false;    // no question before the run
    bool dryRun = false; // list the targets and stop
    bool help = false;

    bool namesFromFile() const { return databases.startsWith(QLatin1Char('@')); }
    QString namesFile() const { return databases.mid(1); }
};

struct ParsedArguments
{
    Arguments arguments;
    QString error; // empty: the arguments are usable

    bool ok() const { return error.isEmpty(); }
};

// The program's arguments (without its own name). "--option value" and
// "--option=value" both work. Checks what can be checked without the files
// and the servers; --server and --user may be left to --ini.
ParsedArguments parseArguments(const QStringList &arguments);

// "--help": Turkish, an example for every option.
QString helpText();

} // namespace yorsabat::cli
