/*
 * Writes a CombinedResult to CSV or .xlsx by walking every combined row through locate, writing
 * the database name first and then reading each value through the part's columnOf. The CSV path
 * builds lines with csv::line, marking server-typed numbers as Number, and flushes them to a
 * QSaveFile in slices of about 1 MiB before committing. The .xlsx path checks the sheet limits
 * first. It then writes cells into an XlsxSheet on the ReplacingFile's temporary path inside a
 * CNumericScope, choosing number, text or date by field type, and commits only after the sheet is
 * closed.
 */
#include "run/CombinedResultFiles.h"

#include "core/CsvText.h"
#include "core/Error.h"
#include "run/CombinedResult.h"
#include "xlsx/CNumericScope.h"
#include "xlsx/ReplacingFile.h"
#include "xlsx/XlsxSheet.h"

#include <QLocale>
#include <QSaveFile>

#include <cstdint>

namespace yorsabat::run {

using data::FieldType;

namespace {

// A sheet holds 1,048,576 rows and 16,384 columns.
constexpr qint64 kSheetRows = 1'048'576;
constexpr int kSheetColumns = 16'384;
// Integers up to 2^53 are exact in a double.
constexpr std::int64_t kExactIntegerLimit = std::int64_t(1) << 53;

QStringList titles(const CombinedResult &result)
{
    // Builds the header row: the database column's title, then each field name in combined order.
    QStringList cells{CombinedResult::kDatabaseColumn};
    for (const data::FieldInfo &field : result.fields())
        cells.append(field.name);
    return cells;
}

// A value the server gave as a number; its text form is written as it is.
bool isNumber(FieldType type)
{
    return type == FieldType::Integer || type == FieldType::Float || type == FieldType::Decimal;
}

} // namespace

bool decimalFitsNumber(const QString &exactText)
{
    bool ok = false;
    const double value = exactText.toDouble(&ok);
    // Parses the text, prints the double in its shortest form and compares the two. "0.1" comes
    // back as "0.1" and fits; "0.10" comes back as "0.1" and does not, and neither does a text
    // that fails to parse.
    return ok && QString::number(value, 'f', QLocale::FloatingPointShortest) == exactText;
}

void saveCombinedCsv(const CombinedResult &result, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("\"%1\" dosyası oluşturulamadı. %2").arg(path, file.errorString()));
    const int columns = int(result.fields().size());
    // A UTF-8 byte-order mark precedes the title line.
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += csv::line(titles(result));
    QStringList cells;
    QList<csv::Kind> kinds;
    for (qint64 r = 0; r < result.totalRows(); ++r) {
        const CombinedResult::Location at = result.locate(r);
        cells.clear();
        kinds.clear();
        cells.append(*at.database);
        kinds.append(csv::Kind::Text);
        for (int c = 0; c < columns; ++c) {
            const int from = (*at.columnOf)[std::size_t(c)];
            cells.append(at.rows->asText(at.row, from));
            // Integer, float and decimal columns are marked Number; every other type, dates
            // included, is marked Text.
            kinds.append(isNumber(at.rows->field(from).type) ? csv::Kind::Number : csv::Kind::Text);
        }
        bytes += csv::line(cells, kinds);
        // Written in slices, so a long grid does not sit twice in memory.
        if (bytes.size() >= (1 << 20)) {
            // A short write leaves the loop; the closing write and the commit then decide whether
            // an error is raised.
            if (file.write(bytes) != bytes.size())
                break;
            bytes.clear();
        }
    }
    // Without a successful commit the QSaveFile discards its temporary file, so any existing file
    // at path keeps its content.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("\"%1\" dosyası yazılamadı. %2").arg(path, file.errorString()));
}

void saveCombinedXlsx(const CombinedResult &result, const QString &path)
{
    const int columns = int(result.fields().size());
    // The +1 terms count the title row and the database column: 1,048,575 data rows fit, but
    // 1,048,576 are refused.
    if (result.totalRows() + 1 > kSheetRows || columns + 1 > kSheetColumns)
        throw Error(QStringLiteral("%1 satır bir çalışma sayfasına sığmaz (en çok %2). Sonucu CSV olarak kaydedin.")
                        .arg(result.totalRows())
                        .arg(kSheetRows - 1));

    xlsx::ReplacingFile file(path);
    {
        const xlsx::CNumericScope numbersWithPoint;
        xlsx::XlsxSheet sheet(file.temporaryPath(), path);
        const QStringList heads = titles(result);
        for (int c = 0; c < heads.size(); ++c)
            sheet.writeText(0, std::uint16_t(c), heads[c]);

        for (qint64 r = 0; r < result.totalRows(); ++r) {
            const CombinedResult::Location at = result.locate(r);
            // Sheet row 0 holds the titles, so combined row r goes to sheet row r + 1, and value
            // column c goes to sheet column c + 1.
            const auto row = std::uint32_t(r + 1);
            sheet.writeText(row, 0, *at.database);
            for (int c = 0; c < columns; ++c) {
                const int from = (*at.columnOf)[std::size_t(c)];
                // A NULL value leaves its cell empty.
                if (at.rows->isNull(at.row, from))
                    continue;
                const auto column = std::uint16_t(c + 1);
                switch (at.rows->field(from).type) {
                case FieldType::Integer: {
                    const std::int64_t value = at.rows->asInteger(at.row, from);
                    // Beyond ±2^53 a double would round the value (2^53 + 1 would become 2^53), so
                    // such integers are written as text.
                    if (value >= -kExactIntegerLimit && value <= kExactIntegerLimit)
                        sheet.writeNumber(row, column, double(value));
                    else
                        sheet.writeText(row, column, at.rows->asText(at.row, from));
                    break;
                }
                case FieldType::Float:
                    sheet.writeNumber(row, column, at.rows->asFloat(at.row, from));
                    break;
                case FieldType::Decimal: {
                    const QString exact = at.rows->asText(at.row, from);
                    if (decimalFitsNumber(exact))
                        sheet.writeNumber(row, column, exact.toDouble());
                    else
                        sheet.writeText(row, column, exact);
                    break;
                }
                case FieldType::DateTime: {
                    const QDateTime value = at.rows->asDateTime(at.row, from);
                    // An invalid date-time leaves its cell empty.
                    if (value.isValid())
                        sheet.writeDate(row, column, value);
                    break;
                }
                case FieldType::Text:
                    sheet.writeText(row, column, at.rows->asText(at.row, from));
                    break;
                }
            }
        }
        sheet.close();
    }
    // This is reached only when every write above succeeded; a throw skips the commit.
    file.commit();
}

} // namespace yorsabat::run
