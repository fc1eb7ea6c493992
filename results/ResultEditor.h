#pragma once

#include "data/Parameter.h"
#include "data/ResultSet.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace yorsabat {
class StatusLine;
}

namespace yorsabat::data {
class Connection;
class Query;
}

namespace yorsabat::run {
class RunRecorder;
}

namespace yorsabat::results {

using run::RunRecorder;

// Edits of the shared query's open result, written back to the table its
// rows come from. Whether and how that can be done is found out the first
// time an edit starts (never at Open): from the statement's text and the
// catalog views of the database the rows were read from. A row's edits
// collect until the row is posted; then one parameterised statement in a
// transaction writes it, and only when it touched exactly the one row it
// meant (its own @@ROWCOUNT, read by name) is it kept. Rows are found by
// their key's original values and, for an UPDATE, by the original values of
// the columns it changes, so a row someone else changed meanwhile is never
// overwritten.
//
// Every catalog read and write runs in the rows' database: when the
// connection is elsewhere (the user switched, or it came up again in the
// login's default database) it goes there and back, or, with a transaction
// open, refuses. Inside a transaction the user left open, a write runs under
// a savepoint: a refused one is undone alone, a kept one waits for the
// user's COMMIT (the status line says so).
//
// Errors are raised as yorsabat::Error: nothing written, the row as it was
// (the user's values stay in it, except where said otherwise).
class ResultEditor : public QObject
{
    Q_OBJECT
public:
    ResultEditor(data::Connection &connection, data::Query &shown, QObject *parent = nullptr);
    ~ResultEditor() override;

    // The error that any edit of this result gives, "Bu sonuç düzenlenemez: "
    // and the reason; nothing when it can be edited. Looks it up once per result.
    void requireEditable();
    // The same for one field (an expression, a value the server fills).
    void requireEditableField(int field);
    bool isNullable(int field);

    // The value typed into a field, checked against its type (CellText) and,
    // for NULL, against the column's nullability.
    QVariant parse(int field, const QString &text);
    QString editText(int row, int field) const;

    // Changes one value of a row: the row becomes the pending one (a pending
    // other row is posted first).
    void setValue(int row, int field, const QVariant &value);
    // A new empty row before row (rowCount(): at the end), pending.
    void insertRow(int row);
    // Writes the pending row, if any; a new row without any value just goes.
    // On failure it stays pending.
    void post();
    // Puts the pending row back as it was read (a new one goes).
    void revert();
    int pendingRow() const;
    bool pendingRowIsNew() const;

    // Deletes the rows by their keys in one transaction: all or none.
    void deleteRows(QList<int> rows);

    // Runs before the pending row is posted because the result is closing:
    // the window puts what is typed into an open cell into the row.
    void setTypingFlush(std::function<void()> flush) { m_typingFlush = std::move(flush); }

    // The locale cell texts are read and written in (the user's by default).
    void setLocale(const QLocale &locale) { m_locale = locale; }
    const QLocale &locale() const { return m_locale; }

    // The run log's recorder: every write gets a row with its rows affected,
    // the editor's own statements one when they fail. Null: not logged.
    void setRecorder(RunRecorder *recorder) { m_recorder = recorder; }
    // The status line that says a write waits for the user's COMMIT. Not owned.
    void setStatusLine(StatusLine *status) { m_status = status; }

    // The database the open result's rows were read from; empty: none open.
    QString database() const;

    static QString rowChangedMessage();
    static QString waitsForCommitMessage();
    static QString otherDatabaseMessage(const QString &rows, const QString &current);

private:
    struct Layout;
    struct Pending;
    struct TableCatalog;

    const Layout &layout();
    TableCatalog readTableCatalog(const QString &table);
    void forgetResult();
    const data::ResultSet &result() const;
    QString tableName() const;
    void keyPredicates(const QList<QVariant> &values, QStringList &where, data::Parameters &parameters) const;
    static void valuePredicate(const data::FieldInfo &field, const QString &base, const QVariant &value,
                               QStringList &where, data::Parameters &parameters);
    std::unique_ptr<data::ResultSet> readRow(const QList<QVariant> &keyValues);
    bool refreshRow(int row, const QList<QVariant> &keyValues, QList<QVariant> base);
    struct Written
    {
        qint64 count = -1;                         // the statement's own @@ROWCOUNT
        std::unique_ptr<data::ResultSet> output; // the first result before the count (OUTPUT)
        QVariant identity;                         // SCOPE_IDENTITY(), when `after` asked for it
    };
    // Runs sql and its @@ROWCOUNT in one batch, then `after`.
    Written runCounting(const QString &sql, const data::Parameters &parameters, const QString &after = {});
    std::unique_ptr<data::ResultSet> readCatalog(const QString &sql, const data::Parameters &parameters);
    void runOwn(const QString &sql);
    void inRowsDatabase(const std::function<void(bool transactionOpen)> &step);
    void begin();
    void commit();
    void rollback();
    void writeUpdate();
    void writeInsert();

    data::Connection &m_connection;
    data::Query &m_shown;
    std::unique_ptr<data::Query> m_writer;
    std::unique_ptr<Layout> m_layout;
    std::unique_ptr<Pending> m_pending;
    QLocale m_locale;
    std::function<void()> m_typingFlush;
    RunRecorder *m_recorder = nullptr;
    StatusLine *m_status = nullptr;
    bool m_nested = false; // the write runs under a savepoint of the user's transaction
};

} // namespace yorsabat::results
