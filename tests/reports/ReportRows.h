/*
 * Builds in-memory result sets shaped like the report queries' output. reportFields gives the
 * field list in query order, optionally without some fields, and appendRow adds one row to a
 * ResultSet built from such a list. appendRow fills one value per field, in field order, so the
 * values must follow the same list that built the ResultSet.
 */
#pragma once

#include "data/ResultSet.h"

#include <QDateTime>
#include <QStringList>
#include <QVariant>

#include <memory>

// Report result sets built in memory, with the columns, names and kinds the
// report queries deliver, in the query's column order.
inline std::vector<yorsabat::data::FieldInfo> reportFields(const QStringList &leaveOut = {})
{
    using yorsabat::data::FieldType;
    // Twenty-one fields in the query's column order. Leaving one out moves every later field one
    // index down.
    const std::vector<std::pair<const char *, FieldType>> all{
        {"DMKKOD", FieldType::Text},
        {"DMKCINSI", FieldType::Text},
        {"DMKAMORTYUZDE", FieldType::Decimal},
        {"DMKGIRTARIH", FieldType::DateTime},
        {"DMKGIRTUTAR", FieldType::Decimal},
        {"DMKAMORTSURE", FieldType::Integer},
        {"DMKAMORTBITIS", FieldType::Integer},
        {"DMHYIL", FieldType::Integer},
        {"DONEM", FieldType::Text},
        {"DMHDUZONCAKTIF1", FieldType::Decimal},
        {"DMHDUZSONAKTIF1", FieldType::Decimal},
        {"DMHAKTIFFARK1", FieldType::Decimal},
        {"DMHDEGARTFON1", FieldType::Decimal},
        {"DMHDUZONCBIRIK1", FieldType::Decimal},
        {"DMHDUZSONBIRIK1", FieldType::Decimal},
        {"DMHBIRIKFARK1", FieldType::Decimal},
        {"DMHAYRILAN1", FieldType::Decimal},
        {"DMHAMORTORAN1", FieldType::Decimal},
        {"DMHDUZKATSAYI1", FieldType::Decimal},
        {"TOPBIRAMORT", FieldType::Float},
        {"TOPAKTIFDEGER", FieldType::Float},
    };
    std::vector<yorsabat::data::FieldInfo> fields;
    for (const auto &[name, type] : all) {
        // leaveOut is matched by exact, case-sensitive name.
        if (leaveOut.contains(QLatin1String(name)))
            continue;
        yorsabat::data::FieldInfo f;
        f.name = QLatin1String(name);
        f.type = type;
        // Decimals get precision 28 and scale 9; the other types keep FieldInfo's defaults.
        if (type == FieldType::Decimal) {
            f.precision = 28;
            f.scale = 9;
        }
        fields.push_back(f);
    }
    return fields;
}

// Appends one row: an invalid QVariant is NULL; decimals are given as text.
inline void appendRow(yorsabat::data::ResultSet &rows, const QVariantList &values)
{
    using yorsabat::data::FieldType;
    // Reads one value per field, in field order. The list needs at least fieldCount entries, and
    // any entries past that are ignored.
    for (int c = 0; c < rows.fieldCount(); ++c) {
        const QVariant &v = values.at(c);
        if (!v.isValid()) {
            rows.appendNull(c);
            continue;
        }
        switch (rows.field(c).type) {
        case FieldType::Text:
            rows.appendText(c, v.toString());
            break;
        case FieldType::Integer:
            rows.appendInteger(c, v.toLongLong());
            break;
        case FieldType::Float:
            rows.appendFloat(c, v.toDouble());
            break;
        case FieldType::Decimal:
            // Decimals go in as text, so a value given as the string "12.500000000" keeps its
            // digits exactly.
            rows.appendDecimal(c, v.toString());
            break;
        case FieldType::DateTime:
            rows.appendDateTime(c, v.toDateTime());
            break;
        }
    }
}
