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
    int nativeError() const noexcept { return m_nativeError; }      // 0: none given

    // A Cancel the user asked for ended the command: information, not a failure.
    bool isCancellation() const noexcept { return m_cancellation; }
    void setCancellation() noexcept { m_cancellation = true; }

    // The line the server named: 1-based within the batch it was sent in
    // (where the failing statement begins); 0 when it named none.
    int serverLine() const noexcept { return m_serverLine; }
    void setServerLine(int line) noexcept { m_serverLine = line; }
    // That line in the editor's whole script, once the command that sent the
    // batch has placed it; 0 when unknown (a batch not from the editor).
    int scriptLine() const noexcept { return m_scriptLine; }
    // The batch began on `batchFirstLine` (1-based) of the script.
    void placeInScript(int batchFirstLine) noexcept
    {
        if (m_serverLine > 0 && batchFirstLine > 0)
            m_scriptLine = batchFirstLine + m_serverLine - 1;
    }

private:
    QString m_message;
    std::string m_utf8;
    QString m_sqlState;
    int m_nativeError = 0;
    int m_serverLine = 0;
    int m_scriptLine = 0;
    bool m_cancellation = false;
};

} // namespace yorsabat
