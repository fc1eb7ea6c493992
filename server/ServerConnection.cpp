/*
 * Builds the OLE DB connection string from the login boxes and drives the connect button. A click
 * either opens the shared connection, stores the login and refills the database list, or closes
 * the connection. The connection calls back after each open to show its current database.
 */
#include "server/ServerConnection.h"

#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "server/DatabaseList.h"

namespace yorsabat::server {

QString buildConnectionString(const QString &prefix, const QString &user, const QString &password,
                              const QString &server)
{
    // The prefix is appended as typed, so it must end with its own ";". For example, prefix
    // Provider=SQLOLEDB; with sa, x and srv gives Provider=SQLOLEDB;User ID=sa;Password=x;Data
    // Source=srv.
    return prefix + QLatin1String("User ID=") + data::quoteOleDbValue(user) + QLatin1String(";Password=")
           + data::quoteOleDbValue(password) + QLatin1String(";Data Source=") + data::quoteOleDbValue(server);
}

ServerConnection::ServerConnection(data::Connection &connection, DatabaseList &databases,
                                   LoginSettings &settings, const Controls &controls)
    : m_connection(connection), m_databases(databases), m_settings(settings), m_controls(controls)
{
    m_connection.setAfterConnect([this] { showCurrentDatabase(); });
}

ServerConnection::~ServerConnection()
{
    // An empty step replaces the callback, so the connection keeps nothing that points at this
    // object.
    m_connection.setAfterConnect({});
}

void ServerConnection::connectOrDisconnect()
{
    if (m_controls.button.caption() == connectCaption)
        connect();
    else
        disconnect();
}

void ServerConnection::showCurrentDatabase() { m_controls.status.setText(m_connection.defaultDatabase()); }

// Each step may raise; the click then ends there and the caption stays
// "Bağlan", so the login is remembered only for a connection that opened.
void ServerConnection::connect()
{
    m_controls.busy.on();
    m_connection.setConnectionString(buildConnectionString(m_controls.prefix.text(), m_controls.user.text(),
                                                           m_controls.password.text(),
                                                           m_controls.server.text()));
    m_connection.open();

    m_settings.saveLogin(m_controls.authentication, m_controls.server, m_controls.user, m_controls.password);

    m_controls.busy.on();
    m_databases.fill();
    m_controls.button.setCaption(connectedCaption);
}

void ServerConnection::disconnect()
{
    // If close raises, the caption is never reset and the next click tries to disconnect again.
    m_connection.close();
    m_controls.button.setCaption(connectCaption);
}

} // namespace yorsabat::server
