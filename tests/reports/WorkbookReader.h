#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QThread>
#include <QUuid>
#include <QVariant>

// Reads a workbook back through openpyxl (Debian's /usr/bin/python3), an
// independent reader. Returns the rows of the first sheet; each cell is a
// [kind, value] pair, kind "text", "int", "float", "date" or "empty".
struct WorkbookContents
{
    QString error; // empty when read
    int sheets = 0;
    QJsonArray rows;
    QJsonArray widths; // with columnWidths: per column, in characters; null where not set

    QString kind(int row, int column) const { return cellAt(row, column)[0].toString(); }
    QString text(int row, int column) const { return cellAt(row, column)[1].toString(); }
    qint64 integer(int row, int column) const { return cellAt(row, column)[1].toInteger(); }
    // A number as the file holds it: floats travel as their exact repr text.
    double number(int row, int column) const
    {
        const QJsonArray c = cellAt(row, column);
        return c[0].toString() == QLatin1String("float") ? c[1].toString().toDouble() : double(c[1].toInteger());
    }
    QJsonArray cellAt(int row, int column) const
    {
        const QJsonArray r = rows.at(row).toArray();
        return column < r.size() ? r.at(column).toArray() : QJsonArray{QStringLiteral("empty"), QJsonValue()};
    }
};

// Under Wine a Windows program cannot wait for a Linux one: there the test
// script runs serve_workbook_reader.py beside the tests, which reads the
// workbooks named in request files left in the folder that
// YORSABAT_WORKBOOK_READER names and answers with the reader's output.
inline QByteArray readWorkbookThroughService(const QString &folder, const QString &path, bool columnWidths,
                                             QString &error)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDir dir(folder);
    QFile request(dir.filePath(id + QStringLiteral(".tmp")));
    if (!request.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write a request into %1").arg(folder);
        return {};
    }
    request.write(QJsonDocument(QJsonObject{{QStringLiteral("path"), QDir::toNativeSeparators(path)},
                                            {QStringLiteral("widths"), columnWidths}})
                      .toJson());
    request.close();
    request.rename(dir.filePath(id + QStringLiteral(".request")));
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        QFile answer(dir.filePath(id + QStringLiteral(".json")));
        if (answer.open(QIODevice::ReadOnly))
            return answer.readAll();
        QFile failure(dir.filePath(id + QStringLiteral(".error")));
        if (failure.open(QIODevice::ReadOnly)) {
            error = QString::fromUtf8(failure.readAll());
            return {};
        }
        QThread::msleep(20);
    }
    error = QStringLiteral("no answer from the workbook reader in %1").arg(folder);
    return {};
}

inline WorkbookContents readWorkbook(const QString &path, bool columnWidths = false)
{
    WorkbookContents contents;
    QByteArray output;
    if (const QString service = qEnvironmentVariable("YORSABAT_WORKBOOK_READER"); !service.isEmpty()) {
        QString error;
        output = readWorkbookThroughService(service, path, columnWidths, error);
        if (!error.isEmpty()) {
            contents.error = QStringLiteral("openpyxl could not read %1: %2").arg(path, error);
            return contents;
        }
    } else {
        QProcess python;
        QStringList arguments{QStringLiteral(YORSABAT_READ_WORKBOOK_SCRIPT), path};
        if (columnWidths)
            arguments << QStringLiteral("--widths");
        python.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
            contents.error = QStringLiteral("openpyxl could not read %1: %2")
                                 .arg(path, QString::fromUtf8(python.readAllStandardError()));
            return contents;
        }
        output = python.readAllStandardOutput();
    }
    const QJsonObject document = QJsonDocument::fromJson(output).object();
    contents.sheets = document.value(QStringLiteral("sheets")).toInt();
    contents.rows = document.value(QStringLiteral("rows")).toArray();
    contents.widths = document.value(QStringLiteral("widths")).toArray();
    return contents;
}
