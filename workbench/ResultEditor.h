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

namespace yorsabat::server {
class Connection;
class Query;
}

namespace yorsabat::workbench {

// Edits of the shared query's open result, written back to the table its
// rows come from. Whether and how that can be done is found out the first
// time an edit starts (never at Open): from the statement's text and the
// current database's catalog views. A row's edits collect until the row is
// posted; then one parameterised statement in a transaction writes it, and
// only when it touched exactly the one row it meant is it kept. Rows are
// found by their key's original values and, for an UPDATE, by the original
// values of the columns it changes, so a row someone else changed meanwhile
// is never overwritten.
//
// Errors are raised as yorsabat::Error: nothing written, the row as it was
// (the user's values stay in it, except where said otherwise).
class ResultEditor : public QObject
{
    Q_OBJECT
public:
    ResultEditor(server::Connection &connection, server::Query &shown, QObject *parent = nullptr);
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

    static QString rowChangedMessage();

private:
    struct Layout;
    struct Pending;

    const Layout &layout();
    void forgetResult();
    const server::ResultSet &result() const;
    QString tableName() const;
    void keyPredicates(const QList<QVariant> &values, QStringList &where, server::Parameters &parameters) const;
    static void valuePredicate(const server::FieldInfo &field, const QString &base, const QVariant &value,
                               QStringList &where, server::Parameters &parameters);
    std::unique_ptr<server::ResultSet> readRow(const QList<QVariant> &keyValues);
    bool refreshRow(int row, const QList<QVariant> &keyValues, QList<QVariant> base);
    qint64 runCounting(const QString &sql, const server::Parameters &parameters, QVariant *identity = nullptr);
    void begin();
    void commit();
    void rollback();
    void writeUpdate();
    void writeInsert();

    server::Connection &m_connection;
    server::Query &m_shown;
    std::unique_ptr<server::Query> m_writer;
    std::unique_ptr<Layout> m_layout;
    std::unique_ptr<Pending> m_pending;
    QLocale m_locale;
    std::function<void()> m_typingFlush;
};

} // namespace yorsabat::workbench
