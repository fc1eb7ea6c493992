#pragma once

#include <QString>
#include <exception>
#include <string>

namespace yorsabat {

// The one kind of error every command raises. It ends the running command at
// the failing step; the main window's error wrapper shows its message in the
// error box and the tool goes on. Nothing catches it in between. One from the
// server keeps its SQLSTATE ("42S02") and native error number (208).
class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    Error(QString message, QString sqlState, int native) : Error(std::move(message))
    {
        m_sqlState = std::move(sqlState);
        m_nativeError = native;
    }

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }
    const QString &sqlState() const noexcept { return m_sqlState; } // empty: not from the server
    int nativeError() const noexcept { return m_nativeError; }        // 0: none given

private:
    QString m_message;
    std::string m_utf8;
    QString m_sqlState;
    int m_nativeError = 0;
};

} // namespace yorsabat
