/*
 * Lets the user edit the rows of a shown query result and writes each edit back to the single
 * table its SELECT reads. layout() works out once per result, from the statement text and the
 * table's catalog, whether the result and each field can be written and which key finds a row;
 * forgetResult() drops it when the shown result changes. setValue() and insertRow() keep one
 * pending row that the shown query displays at once; post() turns it into an UPDATE or INSERT, and
 * deleteRows() sends DELETEs. Every write goes through a second query in the rows' database,
 * inside its own transaction or under a savepoint when the user has one open. Afterwards the row
 * is read back as the server holds it.
 */
#include "results/ResultEditor.h"

#include "data/Connection.h"
#include "data/Query.h"
#include "data/SqlTypes.h"
#include "core/TSql.h"
#include "core/Error.h"
#include "core/Ports.h"
#include "results/CellText.h"
#include "run/RunLog.h"
#include "run/RunRecorder.h"
#include "results/SelectSource.h"

#include <algorithm>

namespace yorsabat::results {

using data::FieldType;
using data::Parameter;
using data::Parameters;

namespace {

// Prefix of every error that refuses an edit; the reason is appended to it.
const QString kNotEditable = QStringLiteral("Bu sonuç düzenlenemez: ");
// Result columns of the editor's own statements, found by name.
const QString kCountColumn = QStringLiteral("yorsabat_satir_sayisi");
// inRowsDatabase reads @@TRANCOUNT under this name.
const QString kTranCountColumn = QStringLiteral("yorsabat_acik_islem");
// After an insert into a table with triggers, SCOPE_IDENTITY() comes back under this name.
const QString kIdentityColumn = QStringLiteral("yorsabat_kimlik");
// The savepoint a write inside the user's transaction runs under.
const QString kSavepoint = QStringLiteral("yorsabat_satir");

// NULL equals only NULL; two non-null values are compared with QVariant ==, so a NULL against an
// empty text counts as a change.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

// Binary, varbinary and long varbinary fields; editableColumns refuses to write them.
bool isBinary(const data::FieldInfo &f)
{
    using namespace data::sqltype;
    return f.odbcType == binary || f.odbcType == varBinary || f.odbcType == longVarBinary;
}

// One row of sys.columns as readTableCatalog reads it: name, is_nullable, is_identity,
// is_computed.
struct CatalogColumn
{
    QString name;
    bool nullable, identity, computed;
};

// Case-insensitive lookup. The pointer points into catalog, so the list must outlive every pointer
// taken from it, as the TableCatalog in layout() does.
const CatalogColumn *findColumn(const QList<CatalogColumn> &catalog, const QString &name)
{
    for (const CatalogColumn &c : catalog)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Each field's column of the table, null for an expression: "*" stands for
// every column in the table's order; where the result's own metadata names
// the table's column for every field, it holds.
QList<const CatalogColumn *> columnsBehind(const SelectSource &source, const QList<CatalogColumn> &catalog,
                                           const data::ResultSet &rs)
{
    // A result with no fields starts false and falls back to the select list. A single field whose
    // baseTable differs from the source table, or whose baseColumn is not in the catalog, sends
    // the whole result to the select list.
    bool named = rs.fieldCount() > 0;
    for (int f = 0; f < rs.fieldCount(); ++f)
        named = named && rs.field(f).baseTable.compare(source.table, Qt::CaseInsensitive) == 0
                && findColumn(catalog, rs.field(f).baseColumn);
    QList<const CatalogColumn *> behind;
    if (named) {
        for (int f = 0; f < rs.fieldCount(); ++f)
            behind.append(findColumn(catalog, rs.field(f).baseColumn));
        return behind;
    }
    // Example: "SELECT *, a + 1 FROM t" on a three-column t gives four entries, the catalog's
    // three columns and then null for the expression. layout() refuses the result when the count
    // differs from fieldCount.
    for (const SelectSource::Item &item : source.items) {
        if (item.star)
            for (const CatalogColumn &c : catalog)
                behind.append(&c);
        else
            behind.append(item.column.isEmpty() ? nullptr : findColumn(catalog, item.column));
    }
    return behind;
}

// A field's column as the writes use it.
struct EditableColumn
{
    QString base;   // the table's column behind the field; empty: an expression
    QString reason; // why it cannot be written; empty: it can
    bool nullable = true;
    bool identity = false;
};

// The columns behind the fields (one each), with the reason a field cannot be written.
QList<EditableColumn> editableColumns(const QList<const CatalogColumn *> &behind, const data::ResultSet &rs)
{
    // One entry per field, starting with no base column, no reason and nullable.
    QList<EditableColumn> columns(rs.fieldCount());
    for (int f = 0; f < rs.fieldCount(); ++f) {
        EditableColumn &column = columns[f];
        const CatalogColumn *c = behind[f];
        if (!c) {
            column.reason = QStringLiteral("\"%1\" sütunu bir ifade, tablonun bir sütunu değil").arg(rs.field(f).name);
            continue;
        }
        column.base = c->name;
        column.nullable = c->nullable;
        column.identity = c->identity;
        // Only later repeats of a column become unwritable. In "SELECT a, a FROM t", field 0 stays
        // writable and field 1 gets the duplicate reason. The checks below may replace that
        // reason, but a reason stays set either way.
        for (int e = 0; e < f; ++e)
            if (columns[e].base.compare(c->name, Qt::CaseInsensitive) == 0)
                column.reason = QStringLiteral("\"%1\" sütunu sonuçta birden çok kez var").arg(c->name);
        // Such a field keeps its base column, so refreshRow still reads it and a key may still use
        // it; only writing it is refused.
        if (c->identity || c->computed)
            column.reason = QStringLiteral("\"%1\" sütununu sunucu dolduruyor").arg(rs.field(f).name);
        else if (isBinary(rs.field(f)))
            column.reason = QStringLiteral("\"%1\" sütunu ikili veri tutuyor").arg(rs.field(f).name);
    }
    return columns;
}

// The fields of the first key (rows of index and column name, the primary key
// first) whose columns are all in the result; empty when none is.
QList<int> rowKey(const data::ResultSet &keys, const QList<EditableColumn> &columns)
{
    // The rows arrive grouped by index. The inner loop advances r over one index's rows, so the
    // outer loop has no increment of its own.
    for (std::int64_t r = 0; r < keys.rowCount();) {
        const std::int64_t index = keys.asInteger(r, 0);
        QList<int> fields;
        bool complete = true;
        // Each key column maps to the first field with that base name; -1 marks a column missing
        // from the result and makes the index incomplete.
        for (; r < keys.rowCount() && keys.asInteger(r, 0) == index; ++r) {
            int field = -1;
            for (int f = 0; f < columns.size() && field < 0; ++f)
                if (columns[f].base.compare(keys.asText(r, 1), Qt::CaseInsensitive) == 0)
                    field = f;
            complete = complete && field >= 0;
            fields.append(field);
        }
        // The first complete index wins, and the primary key comes first. Example: with the
        // primary key (id) missing from the result and a unique index (code) present, code's field
        // is returned.
        if (complete && !fields.isEmpty())
            return fields;
    }
    return {};
}

} // namespace

// Built once per shown result by layout() and cleared by forgetResult(). A non-empty reason means
// nothing is written, yet columns still holds one entry per field.
struct ResultEditor::Layout
{
    using Column = EditableColumn;
    QString reason; // why the result cannot be edited at all
    QString table;  // the table's name as the statements write it
    QList<Column> columns;
    QList<int> key; // fields of the primary key or unique index the rows are found by
    bool triggers = false; // the table has an enabled trigger
};

// What readTableCatalog reads for one table; layout() uses it only while building the Layout.
struct ResultEditor::TableCatalog
{
    QList<CatalogColumn> columns;          // in the table's order
    std::unique_ptr<data::ResultSet> keys; // index, column name: the primary key first, then unique indexes
    bool triggers = false;                 // the table has an enabled trigger
};

// The single row whose edits are not yet written. row indexes the shown result; original holds the
// values as read (all NULL for a new row); values holds them as shown.
struct ResultEditor::Pending
{
    int row = -1;
    bool isNew = false;
    QList<QVariant> original;
    QList<QVariant> values;
};

// m_writer is a separate Query on the same connection with the shown query's name, so the editor's
// own statements never replace the shown result.
ResultEditor::ResultEditor(data::Connection &connection, data::Query &shown, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_shown(shown)
    , m_writer(std::make_unique<data::Query>(connection, shown.name()))
{
    // A new or closed result makes the layout and any pending row stale.
    connect(&m_shown, &data::Query::resultChanged, this, &ResultEditor::forgetResult);
    // Whatever closes the result (ExecSQL, Open, the batch, the table browser)
    // writes the row being edited first; when that fails, it stops there.
    m_shown.setBeforeClose([this] {
        // m_typingFlush lets an edit still being typed reach setValue before post() writes the
        // row.
        if (m_typingFlush)
            m_typingFlush();
        post();
    });
}

ResultEditor::~ResultEditor()
{
    // The callback captures this, so it is removed before the editor goes away.
    m_shown.setBeforeClose({});
}

QString ResultEditor::rowChangedMessage()
{
    return QStringLiteral("Satır bulunamadı ya da başka biri değiştirmiş; satır yeniden okundu.");
}

QString ResultEditor::waitsForCommitMessage()
{
    return QStringLiteral(
        "Değişiklik açık işleminizin içinde yazıldı; COMMIT ile kalıcı olur, ROLLBACK ile geri alınır.");
}

QString ResultEditor::otherDatabaseMessage(const QString &rows, const QString &current)
{
    return QStringLiteral("Değişiklik yazılmadı: satırlar %1 veritabanından okundu, bağlantı ise açık bir işlemle %2 "
                          "veritabanında. İşlemi bitirin ya da sonucu yeniden açın.")
        .arg(rows, current);
}

// The database the shown rows were read from; empty when no result is open or the result does not
// say.
QString ResultEditor::database() const
{
    const data::ResultSet *rs = m_shown.result();
    return rs ? rs->database() : QString();
}

void ResultEditor::forgetResult()
{
    // Drops the pending row without writing it.
    m_layout.reset();
    m_pending.reset();
}

// Every caller that needs the rows fails here, with the not-editable message, when no result is
// open.
const data::ResultSet &ResultEditor::result() const
{
    const data::ResultSet *rs = m_shown.result();
    if (!rs)
        throw Error(kNotEditable + QStringLiteral("açık bir sonuç yok"));
    return *rs;
}

// Empty until layout() has run, and when the statement's table could not be named.
QString ResultEditor::tableName() const
{
    return m_layout ? m_layout->table : QString();
}

const ResultEditor::Layout &ResultEditor::layout()
{
    // Cached until forgetResult(); a refusal is cached too and is not retried.
    if (m_layout)
        return *m_layout;
    const data::ResultSet &rs = result();
    auto l = std::make_unique<Layout>();
    // Sized before any check, so an index below fieldCount is valid in columns even when the
    // result is refused.
    l->columns.resize(rs.fieldCount());
    const SelectSource source = readSelectSource(m_shown.sql());
    if (!source.singleTable()) {
        l->reason = source.reason;
    } else if (!source.database.isEmpty()
               && source.database.compare(database().isEmpty() ? m_connection.defaultDatabase() : database(),
                                          Qt::CaseInsensitive)
                      != 0) {
        // The statement names a database other than the rows' own (or, when the result does not
        // say, the connection's default).
        l->reason = QStringLiteral("tablo başka bir veritabanında (%1)").arg(source.database);
    } else {
        // Schema-qualified only when the statement named a schema; otherwise OBJECT_ID resolves
        // the name by the server's usual lookup.
        l->table = (source.schema.isEmpty() ? QString() : tsql::quotedIdentifier(source.schema) + u'.')
                   + tsql::quotedIdentifier(source.table);
        const TableCatalog catalog = readTableCatalog(l->table);
        l->triggers = catalog.triggers;
        const QList<const CatalogColumn *> behind = columnsBehind(source, catalog.columns, rs);
        // OBJECT_ID found no such table in the rows' database, so no columns came back.
        if (catalog.columns.isEmpty()) {
            l->reason = QStringLiteral("tablo bulunamadı (%1)").arg(source.table);
        } else if (behind.size() != rs.fieldCount()) {
            l->reason = QStringLiteral("sonucun sütunları tablonun sütunlarıyla eşleşmiyor");
        } else {
            l->columns = editableColumns(behind, rs);
            l->key = rowKey(*catalog.keys, l->columns);
            if (l->key.isEmpty())
                l->reason = QStringLiteral("tablonun sonuçta bulunan bir birincil anahtarı ya da tekil dizini yok");
        }
    }
    m_layout = std::move(l);
    return *m_layout;
}

// The table's columns and keys, from the catalog of the rows' database.
ResultEditor::TableCatalog ResultEditor::readTableCatalog(const QString &table)
{
    // The table name goes to OBJECT_ID as a text parameter, not into the statement text.
    const Parameters object{{FieldType::Text, table}};
    std::unique_ptr<data::ResultSet> columnsRead;
    TableCatalog catalog;
    // All three reads run inside inRowsDatabase, so OBJECT_ID resolves in the database the rows
    // came from.
    inRowsDatabase([&](bool) {
        columnsRead =
            readCatalog(QStringLiteral("SELECT c.name, c.is_nullable, c.is_identity, c.is_computed FROM sys.columns c"
                                       " WHERE c.object_id = OBJECT_ID(?) ORDER BY c.column_id"),
                        object);
        // The primary key, else the first unique index, whose columns are all in the result.
        catalog.keys = readCatalog(
            QStringLiteral("SELECT i.index_id, c.name FROM sys.indexes i"
                           " JOIN sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id"
                           " JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id"
                           " WHERE i.object_id = OBJECT_ID(?) AND (i.is_primary_key = 1 OR i.is_unique = 1)"
                           " AND i.has_filter = 0 AND i.is_disabled = 0 AND ic.is_included_column = 0"
                           " ORDER BY i.is_primary_key DESC, i.index_id, ic.key_ordinal"),
            object);
        // SQL Server takes no OUTPUT without INTO into a table with an enabled trigger.
        const std::unique_ptr<data::ResultSet> triggers = readCatalog(
            QStringLiteral("SELECT COUNT(*) FROM sys.triggers WHERE parent_id = OBJECT_ID(?) AND is_disabled = 0"),
            object);
        catalog.triggers = triggers->rowCount() > 0 && triggers->asInteger(0, 0) > 0;
    });
    // Converted after inRowsDatabase returns; readCatalog throws instead of returning nothing, so
    // columnsRead is set here.
    const data::ResultSet &c = *columnsRead;
    for (std::int64_t r = 0; r < c.rowCount(); ++r)
        catalog.columns.append(
            {c.asText(r, 0), c.asInteger(r, 1) != 0, c.asInteger(r, 2) != 0, c.asInteger(r, 3) != 0});
    return catalog;
}

void ResultEditor::requireEditable()
{
    const Layout &l = layout();
    if (!l.reason.isEmpty())
        throw Error(kNotEditable + l.reason);
}

void ResultEditor::requireEditableField(int field)
{
    // Runs layout() first, so m_layout is set before it is dereferenced below.
    requireEditable();
    if (field < 0 || field >= m_layout->columns.size())
        throw Error(kNotEditable + QStringLiteral("sütun sonuçta yok"));
    const QString &reason = m_layout->columns[field].reason;
    if (!reason.isEmpty())
        throw Error(kNotEditable + reason);
}

// Out-of-range fields count as not nullable.
bool ResultEditor::isNullable(int field)
{
    const Layout &l = layout();
    return field >= 0 && field < l.columns.size() && l.columns[field].nullable;
}

// The text is parsed as the field's type, and a NULL for a NOT NULL column is refused before
// anything is shown.
QVariant ResultEditor::parse(int field, const QString &text)
{
    requireEditableField(field);
    const QVariant value = parseCellText(text, result().field(field), m_locale);
    if (value.isNull() && !isNullable(field))
        throw Error(QStringLiteral("\"%1\" sütunu boş bırakılamaz").arg(result().field(field).name));
    return value;
}

QString ResultEditor::editText(int row, int field) const
{
    const data::ResultSet &rs = result();
    return cellEditText(rs.value(row, field), rs.field(field), m_locale);
}

int ResultEditor::pendingRow() const
{
    return m_pending ? m_pending->row : -1;
}

bool ResultEditor::pendingRowIsNew() const
{
    return m_pending && m_pending->isNew;
}

// Editing another row posts the pending one first. If that write throws, the new value is never
// applied and the old row stays pending.
void ResultEditor::setValue(int row, int field, const QVariant &value)
{
    requireEditableField(field);
    if (value.isNull() && !isNullable(field))
        throw Error(QStringLiteral("\"%1\" sütunu boş bırakılamaz").arg(result().field(field).name));
    if (m_pending && m_pending->row != row)
        post();
    if (!m_pending) {
        const data::ResultSet &rs = result();
        auto p = std::make_unique<Pending>();
        p->row = row;
        // Snapshot of the row at its first edit, taken before replaceRow changes what the shown
        // result holds.
        for (int f = 0; f < rs.fieldCount(); ++f)
            p->original.append(rs.value(row, f));
        p->values = p->original;
        m_pending = std::move(p);
    }
    m_pending->values[field] = value;
    // Shown at once but not written until post().
    m_shown.replaceRow(row, m_pending->values);
}

// Posts the pending row first, then shows a row of NULLs at row as the new pending row.
void ResultEditor::insertRow(int row)
{
    requireEditable();
    post();
    const QList<QVariant> empty(result().fieldCount());
    m_shown.insertRow(row, empty);
    auto p = std::make_unique<Pending>();
    p->row = row;
    p->isNew = true;
    p->original = empty;
    p->values = empty;
    m_pending = std::move(p);
}

void ResultEditor::revert()
{
    if (!m_pending)
        return;
    // Moved out first, so no row is pending while the shown result changes.
    const std::unique_ptr<Pending> p = std::move(m_pending);
    // A new row was never written and is removed; an existing one gets back the values it was read
    // with.
    if (p->isNew)
        m_shown.removeRow(p->row);
    else
        m_shown.replaceRow(p->row, p->original);
}

// Writes the pending row, if any, as an UPDATE or an INSERT.
void ResultEditor::post()
{
    if (!m_pending)
        return;
    if (m_pending->isNew) {
        // A new row left without a value is not a row to write.
        const bool untouched = std::all_of(m_pending->values.cbegin(), m_pending->values.cend(),
                                           [](const QVariant &v) { return v.isNull(); });
        // Revert removes the empty row from the shown result.
        if (untouched)
            revert();
        else
            writeInsert();
    } else {
        writeUpdate();
    }
}

// One predicate per key field, taken from a full row of values.
void ResultEditor::keyPredicates(const QList<QVariant> &values, QStringList &where, Parameters &parameters) const
{
    const data::ResultSet &rs = result();
    for (int f : m_layout->key)
        valuePredicate(rs.field(f), m_layout->columns[f].base, values[f], where, parameters);
}

// The column holds the value as it was read: NULL-safe; a date-time to the
// millisecond it was read with (a datetime's 1/300 s or a datetime2's finer
// fraction would never equal it exactly).
void ResultEditor::valuePredicate(const data::FieldInfo &field, const QString &base, const QVariant &value,
                                  QStringList &where, Parameters &parameters)
{
    // Example for a datetime read as 10:15:30.123: the predicate is column >= 10:15:30.123 AND
    // column < 10:15:30.124, which also matches a stored 10:15:30.1233. A date column is compared
    // with = instead.
    const QString column = tsql::quotedIdentifier(base);
    if (value.isNull()) {
        where << column + QStringLiteral(" IS NULL");
    } else if (field.type == FieldType::DateTime && field.odbcType != data::sqltype::date) {
        where << QStringLiteral("(%1 >= ? AND %1 < ?)").arg(column);
        parameters << Parameter{field.type, value, field.odbcType}
                   << Parameter{field.type, value.toDateTime().addMSecs(1), field.odbcType};
    } else {
        where << column + QStringLiteral(" = ?");
        parameters << Parameter{field.type, value, field.odbcType};
    }
}

// Runs sql with after appended and sorts the result sets by column name: the row count, the
// identity, and otherwise the first other set as output.
ResultEditor::Written ResultEditor::runCounting(const QString &sql, const Parameters &parameters, const QString &after)
{
    // The statement's own @@ROWCOUNT, found by its column's name: a trigger
    // may return rows of its own before it.
    m_writer->setSql(sql + QStringLiteral("\nSELECT @@ROWCOUNT AS ") + kCountColumn + after);
    m_writer->setParameters(parameters);
    std::vector<std::unique_ptr<data::ResultSet>> results;
    {
        const RunRecorder::Scope scope(m_recorder, RunRecorder::Kind::Own, sql);
        results = m_writer->readResults();
    }
    Written written;
    // Only a result set met before the count becomes output, and only the first one; with OUTPUT
    // inserted.* that is the inserted row.
    for (std::unique_ptr<data::ResultSet> &rs : results) {
        if (rs->fieldCount() == 1 && rs->field(0).name.compare(kCountColumn, Qt::CaseInsensitive) == 0) {
            if (rs->rowCount() > 0 && !rs->isNull(0, 0))
                written.count = rs->asInteger(0, 0);
        } else if (rs->fieldCount() == 1 && rs->field(0).name.compare(kIdentityColumn, Qt::CaseInsensitive) == 0) {
            if (rs->rowCount() > 0)
                written.identity = rs->value(0, 0);
        } else if (!written.output && written.count < 0) {
            written.output = std::move(rs);
        }
    }
    // In the run log like any batch sent for the user, with the rows it wrote.
    if (m_recorder) {
        const data::BatchRecord &record = m_writer->lastBatch();
        run::RunLogEntry entry;
        entry.started = record.started;
        entry.database = record.database;
        entry.what = run::RunLog::firstLine(sql);
        entry.durationMs = record.milliseconds;
        entry.rowsAffected = written.count;
        QStringList messages;
        for (const data::ServerMessage &m : record.messages)
            if (m.kind == data::ServerMessage::Kind::Info && !m.text.isEmpty())
                messages << m.text;
        entry.messages = messages.join(u'\n');
        m_recorder->append(std::move(entry));
    }
    return written;
}

// Runs a statement that returns rows and keeps its first result set, throwing when there is none.
std::unique_ptr<data::ResultSet> ResultEditor::readCatalog(const QString &sql, const Parameters &parameters)
{
    m_writer->setSql(sql);
    m_writer->setParameters(parameters);
    const RunRecorder::Scope scope(m_recorder, RunRecorder::Kind::Own, sql);
    std::vector<std::unique_ptr<data::ResultSet>> results = m_writer->readResults();
    if (results.empty())
        throw Error(QStringLiteral("%1: CommandText does not return a result set").arg(m_writer->name()));
    return std::move(results.front());
}

// Runs one of the editor's statements that returns no rows.
void ResultEditor::runOwn(const QString &sql)
{
    m_writer->setSql(sql);
    const RunRecorder::Scope scope(m_recorder, RunRecorder::Kind::Own, sql);
    m_writer->execSql();
}

// Runs step in the rows' database and tells it whether the user has a transaction open.
void ResultEditor::inRowsDatabase(const std::function<void(bool transactionOpen)> &step)
{
    // Cleared so the check below runs in whatever database the connection is in.
    m_writer->setDatabase({});
    // Read first: it also opens a connection that was lost meanwhile, in
    // whatever database the login starts in.
    const std::unique_ptr<data::ResultSet> count =
        readCatalog(QStringLiteral("SELECT @@TRANCOUNT AS ") + kTranCountColumn, {});
    const bool transactionOpen = count->rowCount() > 0 && count->asInteger(0, 0) > 0;
    const QString current = m_connection.defaultDatabase();
    const QString rows = database().isEmpty() ? current : database();
    const bool elsewhere = rows.compare(current, Qt::CaseInsensitive) != 0;
    // Outside a transaction a USE moves the connection to the rows' database; with one open the
    // write is refused with otherDatabaseMessage.
    if (elsewhere) {
        if (transactionOpen)
            throw Error(otherDatabaseMessage(rows, current));
        runOwn(tsql::useStatement(rows));
    }
    // From here on a connection that comes up elsewhere refuses every statement.
    m_writer->setDatabase(rows);
    // Undoes the switch: clears the required database and, after a USE, goes back to the one the
    // connection was in.
    auto back = [&] {
        m_writer->setDatabase({});
        if (!elsewhere)
            return;
        try {
            runOwn(tsql::useStatement(current));
        } catch (const Error &) {
            // The write's outcome is what counts; the status line shows where the connection is.
        }
    };
    // back() runs on both paths, and on failure the step's own error is rethrown.
    try {
        step(transactionOpen);
    } catch (...) {
        back();
        throw;
    }
    back();
}

// The row's current values of the table's columns, put over base; false when
// no row has those key values any more.
bool ResultEditor::refreshRow(int row, const QList<QVariant> &keyValues, QList<QVariant> base)
{
    // Reads only fields with a base column; expression fields keep base's values. keyed places
    // keyValues at the key fields' positions for keyPredicates. Example: key fields {2} with
    // keyValues {42} set keyed[2] = 42 and give one predicate on that column.
    const data::ResultSet &rs = result();
    QStringList columns, where;
    QList<int> fields;
    for (int f = 0; f < rs.fieldCount(); ++f)
        if (!m_layout->columns[f].base.isEmpty()) {
            columns << tsql::quotedIdentifier(m_layout->columns[f].base);
            fields << f;
        }
    QList<QVariant> keyed(rs.fieldCount());
    for (qsizetype i = 0; i < m_layout->key.size(); ++i)
        keyed[m_layout->key[i]] = keyValues[i];
    Parameters parameters;
    keyPredicates(keyed, where, parameters);
    const std::unique_ptr<data::ResultSet> read =
        readCatalog(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                        + m_layout->table + QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")),
                    parameters);
    // A found row replaces the shown one; a row no longer found is removed from the shown result.
    const bool found = read->rowCount() > 0;
    if (found)
        for (qsizetype i = 0; i < fields.size(); ++i)
            base[fields[i]] = read->value(0, int(i));
    if (found)
        m_shown.replaceRow(row, base);
    else
        m_shown.removeRow(row);
    return found;
}

// m_nested is set by each write before it calls begin(), commit() or rollback().
void ResultEditor::begin()
{
    runOwn(m_nested ? QStringLiteral("SAVE TRANSACTION ") + kSavepoint : QStringLiteral("BEGIN TRANSACTION"));
}

void ResultEditor::commit()
{
    // Under the user's transaction the write is kept until the user commits it.
    if (m_nested) {
        if (m_status)
            m_status->setText(waitsForCommitMessage());
        return;
    }
    runOwn(QStringLiteral("COMMIT TRANSACTION"));
}

// Any error from the rollback is swallowed, so the caller's own error is the one thrown.
void ResultEditor::rollback()
{
    // The server may have ended the transaction itself; the first error is the one to show.
    const QString sql =
        m_nested ? QStringLiteral("ROLLBACK TRANSACTION ") + kSavepoint : QStringLiteral("ROLLBACK TRANSACTION");
    try {
        m_writer->setSql(sql);
        const RunRecorder::Scope scope(m_recorder, RunRecorder::Kind::Labelled, sql);
        m_writer->execSql();
    } catch (const Error &) {
    }
}

// SET covers only writable fields whose value changed since the row was read.
void ResultEditor::writeUpdate()
{
    const data::ResultSet &rs = result();
    Pending &p = *m_pending;
    QStringList sets, where;
    Parameters parameters;
    QList<int> changed;
    for (int f = 0; f < rs.fieldCount(); ++f) {
        const Layout::Column &c = m_layout->columns[f];
        if (c.base.isEmpty() || !c.reason.isEmpty() || sameValue(p.values[f], p.original[f]))
            continue;
        sets << tsql::quotedIdentifier(c.base) + QStringLiteral(" = ?");
        parameters << Parameter{rs.field(f).type, p.values[f], rs.field(f).odbcType};
        changed << f;
    }
    // Nothing changed: the pending row is dropped without a statement.
    if (changed.isEmpty()) {
        m_pending.reset();
        return;
    }
    // The key comes from the original values, so a row whose key was edited is still found by its
    // old key.
    keyPredicates(p.original, where, parameters);
    // Each changed column also as it was read: a row changed meanwhile is not found.
    for (int f : changed) {
        const data::FieldInfo &field = rs.field(f);
        if (m_layout->key.contains(f) || (field.type == FieldType::Text && field.size == 0))
            continue; // the key is there already; long texts cannot be compared everywhere
        valuePredicate(field, m_layout->columns[f].base, p.original[f], where, parameters);
    }
    const QString sql = QStringLiteral("UPDATE ") + m_layout->table + QStringLiteral(" SET ")
                        + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ")
                        + where.join(QStringLiteral(" AND "));
    // newKey finds the row after the UPDATE, whose key may have changed.
    QList<QVariant> originalKey, newKey;
    for (int f : m_layout->key) {
        originalKey << p.original[f];
        newKey << p.values[f];
    }
    inRowsDatabase([&](bool transactionOpen) {
        m_nested = transactionOpen;
        begin();
        qint64 count = 0;
        try {
            count = runCounting(sql, parameters).count;
            // Read back inside the same transaction, before commit.
            if (count == 1)
                refreshRow(p.row, newKey, p.values);
        } catch (const Error &) {
            rollback();
            throw;
        }
        // No row or more than one: rolled back, the pending row dropped, and the row re-read by
        // its original key, or removed when it is gone.
        if (count != 1) {
            rollback();
            const int row = p.row;
            const QList<QVariant> original = p.original;
            m_pending.reset();
            refreshRow(row, originalKey, original);
            throw Error(rowChangedMessage());
        }
        // A failed commit shows the typed values again and keeps the row pending, so a later
        // post() sends it again.
        try {
            commit();
        } catch (const Error &) {
            rollback();
            m_shown.replaceRow(p.row, p.values);
            throw;
        }
    });
    m_pending.reset();
}

// NULL values are left out so that column defaults apply; the identity field is remembered to find
// its value after the insert.
void ResultEditor::writeInsert()
{
    const data::ResultSet &rs = result();
    Pending &p = *m_pending;
    QStringList columns, marks;
    Parameters parameters;
    int identityField = -1;
    for (int f = 0; f < rs.fieldCount(); ++f) {
        const Layout::Column &c = m_layout->columns[f];
        if (c.identity)
            identityField = f;
        if (c.base.isEmpty() || !c.reason.isEmpty() || p.values[f].isNull())
            continue;
        columns << tsql::quotedIdentifier(c.base);
        marks << QStringLiteral("?");
        parameters << Parameter{rs.field(f).type, p.values[f], rs.field(f).odbcType};
    }
    // The row comes back as the server wrote it (keys from defaults, sequences, identities).
    const QString into = QStringLiteral("INSERT INTO ") + m_layout->table;
    // Example: a new row with only name typed becomes INSERT INTO t (name) OUTPUT inserted.*
    // VALUES (?); with nothing to send it is DEFAULT VALUES.
    const QString values = columns.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                                             : QStringLiteral(" VALUES (") + marks.join(QStringLiteral(", ")) + u')';
    const QString names =
        columns.isEmpty() ? QString() : QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + u')';
    inRowsDatabase([&](bool transactionOpen) {
        m_nested = transactionOpen;
        begin();
        try {
            // A table with triggers takes no OUTPUT: its row is found by its key.
            const Written written =
                m_layout->triggers
                    ? runCounting(into + names + values, parameters,
                                  QStringLiteral("\nSELECT CAST(SCOPE_IDENTITY() AS bigint) AS ") + kIdentityColumn)
                    : runCounting(into + names + QStringLiteral(" OUTPUT inserted.*") + values, parameters);
            // Exactly one row must be inserted, else the error rolls everything back.
            if (written.count != 1)
                throw Error(QStringLiteral("Satır eklenemedi: sunucu %1 satır ekledi.").arg(written.count));
            const data::ResultSet *output = written.output.get();
            // The server's values replace the typed ones by column name; expression fields keep
            // what was typed.
            if (output && output->rowCount() == 1) {
                QList<QVariant> row = p.values;
                for (int f = 0; f < rs.fieldCount(); ++f) {
                    const int column =
                        m_layout->columns[f].base.isEmpty() ? -1 : output->fieldIndex(m_layout->columns[f].base);
                    if (column >= 0)
                        row[f] = output->value(0, column);
                }
                m_shown.replaceRow(p.row, row);
            } else {
                // The key as the server has it, to read back what it filled in; a key
                // it made some other way cannot be looked for, and the row stays as typed.
                QList<QVariant> key;
                bool known = true;
                for (int f : m_layout->key) {
                    // The identity comes from SCOPE_IDENTITY(), the other key fields as typed; a
                    // NULL anywhere leaves the row as typed, unread.
                    const QVariant v = f == identityField ? written.identity : p.values[f];
                    known = known && !v.isNull();
                    key << v;
                }
                if (known)
                    refreshRow(p.row, key, p.values);
            }
            commit();
        } catch (const Error &) {
            // The typed values are shown again and the row stays pending.
            rollback();
            if (m_pending)
                m_shown.replaceRow(m_pending->row, m_pending->values);
            throw;
        }
    });
    m_pending.reset();
}

void ResultEditor::deleteRows(QList<int> rows)
{
    requireEditable();
    // Sorted and without repeats, so the removal below can run from the end.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (m_pending) {
        const int pending = m_pending->row;
        // Example: deleting rows {3, 5} while new row 3 is pending: revert removes row 3, which
        // was never written, and 5 moves to 4, leaving {4}.
        if (rows.contains(pending)) {
            const bool isNew = m_pending->isNew;
            revert(); // it goes anyway; a new one was never written
            if (isNew) {
                rows.removeAll(pending);
                for (int &r : rows)
                    if (r > pending)
                        --r;
            }
        } else {
            // Another pending row is written before any delete.
            post();
        }
    }
    if (rows.isEmpty())
        return;
    const data::ResultSet &rs = result();
    // Every delete runs in one transaction, so one that fails undoes all of them.
    inRowsDatabase([&](bool transactionOpen) {
        m_nested = transactionOpen;
        begin();
        bool rolledBack = false;
        try {
            for (int row : rows) {
                QList<QVariant> values, key;
                for (int f = 0; f < rs.fieldCount(); ++f)
                    values << rs.value(row, f);
                for (int f : m_layout->key)
                    key << values[f];
                QStringList where;
                Parameters parameters;
                keyPredicates(values, where, parameters);
                const qint64 count = runCounting(QStringLiteral("DELETE FROM ") + m_layout->table
                                                     + QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")),
                                                 parameters)
                                         .count;
                // Not exactly one row deleted: rolled back once, that row re-read or removed, and
                // the error thrown.
                if (count != 1) {
                    rollback();
                    rolledBack = true;
                    refreshRow(row, key, values);
                    throw Error(rowChangedMessage());
                }
            }
            commit();
        } catch (const Error &) {
            if (!rolledBack)
                rollback();
            throw;
        }
    });
    // Removed from the highest index down, so the lower indices stay valid.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        m_shown.removeRow(*it);
}

} // namespace yorsabat::results
