// yorsabat-run: the editor's run over many databases, from a terminal, a
// scheduler or a script. See --help.
#include "core/ProcessLocale.h"
#include "cli/CommandLine.h"
#include "cli/Terminal.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // Numbers in the written files with a decimal point; the ODBC layer's
    // keywords found under a Turkish locale.
    yorsabat::useNeutralCLibraryLocale();
    yorsabat::cli::prepareConsole();
    return yorsabat::cli::runCommandLine(QCoreApplication::arguments().mid(1));
}
