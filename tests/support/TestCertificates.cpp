/*
 * Makes the certificate set by running the openssl command in the object's temporary folder.
 * make() first creates two self-signed certificates: the authority ca and the machine certificate
 * self. For trusted and wrongname it then writes an extension file, makes a key and signing
 * request, and has the authority sign them. The first failing step ends make() and leaves its
 * message in m_error. standinArguments() turns a mode and a certificate name into server options
 * that point at these files.
 */
#include "tests/support/TestCertificates.h"

#include <QFile>
#include <QProcess>

namespace yorsabat::testing {

bool TestCertificates::openssl(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral("openssl"), arguments);
    // Each call gets 60 s, and a timeout, a crash or a non-zero exit all count as failure. The
    // message joins the arguments, Qt's error text and openssl's stderr.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1: %2 %3")
                      .arg(arguments.join(u' '), process.errorString(),
                           QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

bool TestCertificates::make()
{
    if (!m_dir.isValid()) {
        m_error = m_dir.errorString();
        return false;
    }
    // Key options shared by every request: a new P-256 elliptic-curve key, written unencrypted
    // because of -nodes.
    const QStringList newKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    if (!openssl(QStringList{"req", "-x509"} + newKey
                 + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Yorsabat Test CA"})
        || !openssl(QStringList{"req", "-x509"} + newKey
                    + QStringList{"-keyout", "self.key", "-out", "self.pem", "-days", "2", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"}))
        return false;
    // Each extension file holds the subjectAltName that -extfile adds to the signed certificate;
    // wrongname's names leave out this machine.
    const std::pair<QString, QByteArray> signedOnes[] = {{"trusted", "subjectAltName=IP:127.0.0.1,DNS:localhost\n"},
                                                         {"wrongname", "subjectAltName=DNS:elsewhere.example\n"}};
    for (const auto &[name, names] : signedOnes) {
        QFile extensions(m_dir.filePath(name + ".ext"));
        // A short write counts as a failure as well.
        if (!extensions.open(QIODevice::WriteOnly) || extensions.write(names) != names.size()) {
            m_error = extensions.errorString();
            return false;
        }
        // The file is closed so its contents are written before openssl reads it.
        extensions.close();
        if (!openssl(QStringList{"req"} + newKey
                     + QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name})
            || !openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext"}))
            return false;
    }
    return true;
}

QStringList TestCertificates::standinArguments(const QString &mode, const QString &name) const
{
    QStringList arguments{QStringLiteral("--encryption"), mode};
    // An empty name gives only the encryption option, with no certificate or key.
    if (!name.isEmpty())
        arguments << QStringLiteral("--certificate") << certificate(name) << QStringLiteral("--key") << key(name);
    return arguments;
}

} // namespace yorsabat::testing
