#pragma once

#include <QString>
#include <exception>
#include <string>

namespace yorsabat {

// The one kind of error every command raises. It ends the running command at
// the failing step; the main window's error wrapper shows its message in the
// error box and the tool goes on. Nothing catches it in between.
//
// An error the server or the driver reported keeps its SQLSTATE ("42S02")
// and the server's native error number (208) beside the message, so callers
// and tests can tell errors apart without reading English text.
class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    Error(QString message, QString sqlState, int nativeError)
        : m_message(std::move(message)), m_utf8(m_message.toStdString()), m_sqlState(std::move(sqlState)),
          m_nativeError(nativeError)
    {
    }

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }
    // Empty when the error did not come from the server or the driver.
    const QString &sqlState() const noexcept { return m_sqlState; }
    // The server's error number; 0 when it gave none.
    int nativeError() const noexcept { return m_nativeError; }

private:
    QString m_message;
    std::string m_utf8;
    QString m_sqlState;
    int m_nativeError = 0;
};

} // namespace yorsabat
