/*
 * Keeps a semicolon-separated file of completed server and database pairs. The constructor loads
 * the existing lines into a case-folded key set and leaves the file open for appending. record
 * writes one line and forces it to disk before adding its key, and contains checks the set. Fields
 * holding a separator, a quote or a line break are quoted and read back by fields().
 */
#include "cli/Ledger.h"

#include "core/Error.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace yorsabat::cli {

namespace {

// Only values containing ;, a quote or a line break are quoted, with inner quotes doubled. For
// example, a;b becomes "a;b" and x"y becomes "x""y".
QByteArray quoted(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    if (!bytes.contains(';') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

// flush only hands Qt's buffer to the system; _commit or fsync then waits for the disk. Either
// failure returns false.
bool forceToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef _WIN32
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace

Ledger::Ledger(const QString &path) : m_path(path), m_file(path)
{
    if (m_file.exists()) {
        if (!m_file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("okunamadı"));
        const QByteArray all = m_file.readAll();
        m_file.close();
        // Lines with fewer than three fields add no key. This includes a last line cut short and
        // the empty piece after the final newline.
        for (const QByteArray &line : all.split('\n')) {
            const QStringList f = fields(line);
            if (f.size() >= 3)
                m_keys.insert(key(f[0], f[1]));
        }
        // The file is reopened in Append mode, so every record goes after the existing lines.
        if (!m_file.open(QIODevice::Append))
            fail(QStringLiteral("yazılamadı"));
        // A line cut short by a crash must not swallow the next record.
        if (!all.isEmpty() && !all.endsWith('\n') && (m_file.write("\r\n") != 2 || !forceToDisk(m_file)))
            fail(QStringLiteral("yazılamadı"));
    } else if (!m_file.open(QIODevice::Append)) {
        fail(QStringLiteral("oluşturulamadı"));
    }
}

bool Ledger::contains(const QString &server, const QString &database) const
{
    return m_keys.contains(key(server, database));
}

// The key is added only after the line is on disk, so a failed write leaves contains unchanged.
void Ledger::record(const QString &server, const QString &database, const QDateTime &when)
{
    const QByteArray bytes = line(server, database, when);
    if (m_file.write(bytes) != bytes.size() || !forceToDisk(m_file))
        fail(QStringLiteral("yazılamadı"));
    m_keys.insert(key(server, database));
}

// Trailing CR and LF are dropped. A quote opens a quoted field, a doubled quote inside one stands
// for a quote, and ; outside quotes ends a field. For example, "a;b";c;t gives a;b, c and t.
QStringList Ledger::fields(const QByteArray &line)
{
    QByteArrayView bytes(line);
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    const QString text = QString::fromUtf8(bytes);
    QStringList result;
    QString field;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
        } else if (c == QLatin1Char(';')) {
            result.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (inQuotes)
        return {}; // cut inside a quoted field
    // An empty line yields no fields, while a trailing ; still yields a last empty field.
    if (!text.isEmpty())
        result.append(field);
    return result;
}

QByteArray Ledger::line(const QString &server, const QString &database, const QDateTime &when)
{
    return quoted(server) + ';' + quoted(database) + ';' + when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8()
           + "\r\n";
}

QString Ledger::key(const QString &server, const QString &database)
{
    // Case folding makes keys ignore case. The NUL separator keeps pairs such as (ab, c) and (a,
    // bc) apart.
    return server.toCaseFolded() + QChar(0) + database.toCaseFolded();
}

void Ledger::fail(const QString &what) const { throw Error(QStringLiteral("Defter dosyası %1: %2").arg(what, m_path)); }

} // namespace yorsabat::cli
