#include "reports/ReportRun.h"

#include "reports/AssetWorkbook.h"
#include "reports/ReportQueries.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "core/Error.h"
#include "core/Ports.h"
#include "core/WorkingDirectory.h"

#include <QDir>

#include <memory>
#include <optional>

namespace yorsabat::reports {

QString reportSuffix(ReportKind kind)
{
    return kind == ReportKind::Detailed ? QStringLiteral("_Detay.xlsx") : QStringLiteral("_Ozet.xlsx");
}

QString reportFilePath(const QString &folder, const QString &database, ReportKind kind)
{
    // A database name is not a file name: a slash would point into another
    // folder, and the others are refused by some file systems.
    QString name = database;
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == '\\' || u == '/' || u == ':' || u == '*' || u == '?' || u == '"' || u == '<'
            || u == '>' || u == '|')
            c = QLatin1Char('_');
    }
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QDir::separator()))
        path += QLatin1Char('/');
    return QDir::toNativeSeparators(path + name + reportSuffix(kind));
}

void runReport(ReportKind kind, ReportControls &controls)
{
    Toggle &ownBox = kind == ReportKind::Detailed ? controls.detailedBox : controls.summaryBox;

    const QString query = kind == ReportKind::Detailed ? detailedReportQuery(controls.year.text())
                                                       : summaryReportQuery(controls.year.text());
    controls.editor.setText(query);

    // The box is read now and again before showing the view, each time for
    // what it says then.
    if (!ownBox.isChecked()) {
        if (!controls.runBatch)
            throw Error(QStringLiteral("The batch run is not available."));
        if (!controls.runBatch())
            return;
    }

    // The workbook is written while the rows arrive. A folder that cannot
    // take it still fails only once the rows are read, as a write at the
    // end would, so the asset view holds them either way.
    std::unique_ptr<AssetWorkbookStream> workbook;
    std::optional<Error> folderFailure;
    try {
        workbook = std::make_unique<AssetWorkbookStream>(
            reportFilePath(workingDirectory(), controls.connection.defaultDatabase(), kind));
    } catch (const Error &e) {
        folderFailure = e;
    }

    controls.reportData.setSql(query);
    if (workbook)
        controls.reportData.open([&workbook](const data::ResultSet &read) { workbook->rowsRead(read); });
    else
        controls.reportData.open();
    const data::ResultSet *rows = controls.reportData.result();
    if (!rows)
        throw Error(QStringLiteral("%1: CommandText does not return a result set").arg(controls.reportData.name()));

    // Working directory and database as they are at the moment of saving
    // (the database the query ran in, also after a reconnect); a working
    // directory that is gone fails here, and the half-written file goes.
    const QString path = reportFilePath(workingDirectory(), controls.connection.defaultDatabase(), kind);
    if (folderFailure)
        throw *folderFailure;
    workbook->finish(*rows, path);

    if (!ownBox.isChecked())
        controls.assetView.showView();
}

} // namespace yorsabat::reports
