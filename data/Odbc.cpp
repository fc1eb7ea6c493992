/*
 * Wraps the ODBC C API. OdbcHandle owns and frees one handle. Diagnostic records are read into
 * OdbcDiagnostic lists and turned into yorsabat::Error. OdbcConnection owns an environment handle
 * and a connection handle allocated from it. odbcCheck is the common guard: any return other than
 * success, success with info or no data raises an Error built from that handle's records.
 * Connection-level queries need a successful connect() first; before that, currentCatalog answers
 * empty and isDead answers true.
 */
#include "data/Odbc.h"

#include "core/Error.h"

#include <vector>

namespace yorsabat::data {

OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : m_type(type)
{
    const SQLRETURN rc = SQLAllocHandle(type, parent, &m_handle);
    if (!odbcSucceeded(rc)) {
        m_handle = SQL_NULL_HANDLE;
        // A failed allocation leaves its diagnostics on the parent: a connection's on its
        // environment, any other handle's on the connection. With no parent there is nothing to
        // ask, so only the plain message is raised.
        if (parent != SQL_NULL_HANDLE)
            throw odbcError(odbcDiagnostics(type == SQL_HANDLE_DBC ? SQL_HANDLE_ENV : SQL_HANDLE_DBC, parent),
                            QStringLiteral("The ODBC driver manager could not allocate a handle"));
        throw Error(QStringLiteral("The ODBC driver manager could not allocate a handle"));
    }
}

OdbcHandle &OdbcHandle::operator=(OdbcHandle &&other) noexcept
{
    if (this != &other) {
        // Frees this object's own handle first; the moved-from object is left empty so that only
        // one owner ever frees the handle.
        reset();
        m_type = other.m_type;
        m_handle = other.m_handle;
        other.m_handle = SQL_NULL_HANDLE;
    }
    return *this;
}

void OdbcHandle::reset()
{
    if (m_handle != SQL_NULL_HANDLE) {
        SQLFreeHandle(m_type, m_handle);
        m_handle = SQL_NULL_HANDLE;
    }
}

namespace {

// "[unixODBC][FreeTDS][SQL Server]Invalid object name 'X'." -> "Invalid object name 'X'."
QString withoutVendorPrefixes(QString text)
{
    // Strips each leading bracketed tag in turn; an unclosed "[" stops the loop and stays in the
    // text.
    while (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            break;
        text.remove(0, close + 1);
    }
    return text.trimmed();
}

// SQL Server's line of a message (TDS ERROR/INFO token), a driver-specific
// diagnostic field: SQL_DIAG_SS_LINE of Microsoft's odbcss.h, which FreeTDS
// answers as well. 0 when the driver has none.
constexpr SQLSMALLINT kDiagServerLine = -1154;

int serverLine(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record)
{
    // Declared as SQLUSMALLINT; a wider zeroed buffer also takes a driver
    // that writes a 32-bit integer. FreeTDS refuses a negative buffer length
    // (SQL_IS_INTEGER) and answers an error when the server sent line 0.
    SQLINTEGER value = 0;
    const SQLRETURN rc =
        SQLGetDiagFieldW(handleType, handle, record, kDiagServerLine, &value, SQLSMALLINT(sizeof value), nullptr);
    if (!odbcSucceeded(rc))
        return 0;
    // Masks to the declared 16-bit width, so any bits a wider write sets above it are dropped.
    return int(value & 0xFFFF);
}

} // namespace

QList<OdbcDiagnostic> odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QList<OdbcDiagnostic> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    // Starts at 1024 characters and only grows; the larger buffer is kept for the later records.
    std::vector<SQLWCHAR> message(1024);
    // Records are numbered from 1; at most 99 are read, and the loop ends at the first SQL_NO_DATA
    // or failure.
    for (SQLSMALLINT i = 1; i < 100; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc =
            SQLGetDiagRecW(handleType, handle, i, state, &native, message.data(), SQLSMALLINT(message.size()), &length);
        // A truncated message reports its full length in characters. A length of 1500 resizes the
        // buffer to 1501, leaving room for the terminator, and the same record is read again.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(message.size())) {
            message.resize(std::size_t(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, i, state, &native, message.data(), SQLSMALLINT(message.size()),
                                &length);
        }
        if (!odbcSucceeded(rc))
            break;
        OdbcDiagnostic d;
        d.state = odbcView(state, 5).toString();
        d.native = native;
        d.message = withoutVendorPrefixes(
            odbcView(message.data(), std::min<qsizetype>(length, qsizetype(message.size()) - 1)).toString());
        d.line = serverLine(handleType, handle, i);
        records.append(std::move(d));
    }
    return records;
}

QString odbcErrorText(const QList<OdbcDiagnostic> &records, const QString &fallback)
{
    QStringList errors, infos;
    for (const OdbcDiagnostic &d : records) {
        if (d.message.isEmpty())
            continue;
        // SQLSTATE class 01 marks warnings. Identical messages are kept once per list: the same
        // text from two error records appears once.
        QStringList &list = d.state.startsWith(QStringLiteral("01")) ? infos : errors;
        if (!list.contains(d.message))
            list.append(d.message);
    }
    if (!errors.isEmpty())
        return errors.join(u'\n');
    if (!infos.isEmpty())
        return infos.join(u'\n');
    return fallback;
}

Error odbcError(const QList<OdbcDiagnostic> &records, const QString &fallback)
{
    const QString message = odbcErrorText(records, fallback);
    // Errors first, as in the text; an informational record only when the text is its own.
    for (const bool informational : {false, true})
        for (const OdbcDiagnostic &d : records)
            if (!d.message.isEmpty() && d.state.startsWith(QStringLiteral("01")) == informational
                && message.startsWith(d.message)) {
                Error error(message, d.state, int(d.native));
                error.setServerLine(d.line);
                return error;
            }
    // Reached when no non-empty record begins the text, as when the fallback is used; the Error
    // then has text but no SQLSTATE or native number.
    return Error(message);
}

void odbcCheck(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char *call)
{
    // SQL_NO_DATA passes without error, so callers that loop until it comes test for it
    // themselves.
    if (odbcSucceeded(rc) || rc == SQL_NO_DATA)
        return;
    throw odbcError(odbcDiagnostics(handleType, handle),
                    QStringLiteral("%1 failed (ODBC return code %2)").arg(QLatin1StringView(call)).arg(rc));
}

QStringList odbcInstalledDrivers()
{
    QStringList drivers;
    OdbcHandle environment;
    try {
        // Only allocation can fail here; a missing driver manager reads as an empty list rather
        // than an error.
        environment = OdbcHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    } catch (const Error &) {
        return drivers; // no driver manager to ask: none registered
    }
    const SQLHENV env = environment.get();
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLWCHAR name[512];
    SQLWCHAR attributes[2048];
    SQLSMALLINT nameLength = 0, attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The first call asks for SQL_FETCH_FIRST and later ones for SQL_FETCH_NEXT; the loop ends at
    // SQL_NO_DATA or any error, keeping the names already read.
    while (odbcSucceeded(SQLDriversW(env, direction, name, SQLSMALLINT(std::size(name)), &nameLength, attributes,
                                     SQLSMALLINT(std::size(attributes)), &attributesLength))) {
        // The length is clamped to the buffer, so a longer name is cut at 511 characters.
        drivers.append(odbcView(name, std::min<qsizetype>(nameLength, qsizetype(std::size(name)) - 1)).toString());
        direction = SQL_FETCH_NEXT;
    }
    return drivers;
}

OdbcConnection::OdbcConnection() : m_env(SQL_HANDLE_ENV, SQL_NULL_HANDLE)
{
    // The version is set on the environment before any connection handle is allocated from it, as
    // ODBC requires.
    odbcCheck(SQLSetEnvAttr(m_env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, m_env.get(), "SQLSetEnvAttr");
    m_dbc = OdbcHandle(SQL_HANDLE_DBC, m_env.get());
}

OdbcConnection::~OdbcConnection()
{
    // Only a connected handle is disconnected. The members then free the connection handle before
    // the environment, because they are destroyed in reverse order of declaration.
    if (m_connected)
        SQLDisconnect(m_dbc.get());
}

void OdbcConnection::connect(const QString &odbcConnectionString, int loginTimeoutSeconds)
{
    SQLHDBC dbc = m_dbc.get();
    // The timeout is set on the handle before connecting, since ODBC reads it at connect time; 0
    // asks for no limit.
    odbcCheck(
        SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeoutSeconds)), 0),
        SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr");
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // The length is in UTF-16 code units, matching QString::size; the completed connection string
    // the driver writes into out is not used.
    const SQLRETURN rc =
        SQLDriverConnectW(dbc, nullptr, odbcText(odbcConnectionString), SQLSMALLINT(odbcConnectionString.size()), out,
                          SQLSMALLINT(std::size(out)), &outLength, SQL_DRIVER_NOPROMPT);
    if (!odbcSucceeded(rc)) {
        // Kept so callers can inspect every record, such as its SQLSTATE, after catching the
        // exception.
        m_connectFailure = odbcDiagnostics(SQL_HANDLE_DBC, dbc);
        throw odbcError(m_connectFailure, QStringLiteral("The connection to the server failed"));
    }
    m_connected = true;
}

QString OdbcConnection::currentCatalog() const
{
    if (!m_connected)
        return QString();
    SQLWCHAR buffer[512];
    SQLINTEGER length = 0;
    // Lengths here are in bytes. On truncation, length reports the full byte count: 1100 bytes
    // makes a 551-unit buffer, 550 characters plus a terminator.
    const SQLRETURN rc = SQLGetConnectAttrW(m_dbc.get(), SQL_ATTR_CURRENT_CATALOG, buffer, sizeof(buffer), &length);
    if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLINTEGER(sizeof(buffer))) {
        std::vector<SQLWCHAR> big(std::size_t(length) / sizeof(SQLWCHAR) + 1);
        odbcCheck(SQLGetConnectAttrW(m_dbc.get(), SQL_ATTR_CURRENT_CATALOG, big.data(),
                                     SQLINTEGER(big.size() * sizeof(SQLWCHAR)), &length),
                  SQL_HANDLE_DBC, m_dbc.get(), "SQLGetConnectAttr");
        return odbcView(big.data(), length / qsizetype(sizeof(SQLWCHAR))).toString();
    }
    odbcCheck(rc, SQL_HANDLE_DBC, m_dbc.get(), "SQLGetConnectAttr");
    // A negative length reported on success is read as an empty name.
    return odbcView(buffer, std::max<SQLINTEGER>(0, length) / qsizetype(sizeof(SQLWCHAR))).toString();
}

bool OdbcConnection::isDead() const
{
    if (!m_connected)
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttrW(m_dbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    // A failed query reads as alive; only an explicit SQL_CD_TRUE counts as dead.
    return odbcSucceeded(rc) && dead == SQL_CD_TRUE;
}

} // namespace yorsabat::data
