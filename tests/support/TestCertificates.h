#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace yorsabat::testing {

// Certificates made at run time with the openssl command, in a temporary
// folder: a test authority ("ca"), a certificate it signed for this machine
// ("trusted": 127.0.0.1 and localhost), one it signed for another name
// ("wrongname": elsewhere.example), and a self-signed one for this machine
// ("self"). Each has NAME.pem and NAME.key.
class TestCertificates
{
public:
    bool make(); // false with errorText() set
    QString errorText() const { return m_error; }
    QString certificate(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".pem")); }
    QString key(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".key")); }
    QString authority() const { return certificate(QStringLiteral("ca")); }
    // The stand-in's options for a mode and one of the certificates.
    QStringList standinArguments(const QString &mode, const QString &name) const;

private:
    bool openssl(const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace yorsabat::testing
