/*
 * Writes a FreeTDS configuration section for a server whose certificate must be checked, and
 * points FREETDSCONF at it while a connect runs. The constructor takes a process-wide mutex and
 * builds the text with configurationText. It then writes the text in one step into a private
 * folder that lasts for the run, and saves and replaces FREETDSCONF. The destructor restores the
 * variable, and releasing m_lock lets the next checking connect in.
 */
#include "data/FreeTdsCertificateCheck.h"

#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <memory>

namespace yorsabat::data {

namespace {

std::mutex &connectMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A folder only this user can read, for the whole run.
const QTemporaryDir &privateFolder()
{
    // Created on first use and kept for the rest of the process; QTemporaryDir replaces the XXXXXX
    // with random characters and removes the folder when it is destroyed at exit.
    static const auto folder =
        std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("yorsabat-XXXXXX")));
    return *folder;
}

} // namespace

QString trustedCertificatesFile()
{
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    return file.isEmpty() ? QStringLiteral("system") : file;
}

namespace {

// A name goes into the configuration as a line of its own: nothing in it may
// start another line or setting.
QByteArray configurationValue(const QString &name, const char *what)
{
    static const QString allowed =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_:$");
    for (const QChar c : name)
        if (!allowed.contains(c))
            throw Error(QStringLiteral("%1 \"%2\" sertifika denetimi için FreeTDS sürücüsüne verilemez")
                            .arg(QLatin1StringView(what), name));
    return name.toUtf8();
}

} // namespace

QByteArray FreeTdsCertificateCheck::configurationText(const OdbcConnectionSpec &target)
{
    const QByteArray host = configurationValue(target.server.host, "Sunucu adı");
    QByteArray text = '[' + host + "]\n";
    text += "\thost = " + host + '\n';
    // An explicit port wins over an instance. With neither given, the SQL Server default is
    // written: port 0 and an empty instance give "port = 1433".
    if (target.server.port > 0 || target.server.instance.isEmpty())
        text += "\tport = " + QByteArray::number(target.server.port > 0 ? target.server.port : 1433) + '\n';
    else // FreeTDS's own lookup, which ignores the login timeout
        text += "\tinstance = " + configurationValue(target.server.instance, "Örnek adı") + '\n';
    text += "\tencryption = require\n";
    const QString trusted = trustedCertificatesFile();
    // The path does not pass through the name check, so line breaks are refused here: one would
    // end the "ca file" line and start a setting of its own.
    if (trusted.contains(u'\n') || trusted.contains(u'\r'))
        throw Error(QStringLiteral("SSL_CERT_FILE satır sonu içeremez"));
    text += "\tca file = " + QFile::encodeName(trusted) + '\n';
    text += "\tcheck certificate hostname = yes\n";
    return text;
}

FreeTdsCertificateCheck::FreeTdsCertificateCheck(const OdbcConnectionSpec &target)
{
    if (!target.isFreeTds() || !target.encryption.verifiesCertificate())
        return;
    // Held until destruction, so a second connect that checks certificates waits here until the
    // first has restored FREETDSCONF.
    m_lock = std::unique_lock<std::mutex>(connectMutex());
    const QTemporaryDir &folder = privateFolder();
    if (!folder.isValid())
        throw Error(QStringLiteral("Sunucunun sertifikasını denetlemek için geçici klasör açılamadı: %1")
                        .arg(folder.errorString()));
    const QString path = folder.filePath(QStringLiteral("freetds.conf"));
    QSaveFile file(path);
    const QByteArray text = configurationText(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw Error(
            QStringLiteral("Sunucunun sertifikasını denetlemek için %1 yazılamadı: %2").arg(path, file.errorString()));
    // Recorded only after the file is written, so a throw above leaves m_changed false and the
    // destructor leaves the variable alone.
    m_wasSet = qEnvironmentVariableIsSet("FREETDSCONF");
    m_previous = qgetenv("FREETDSCONF");
    m_changed = true;
    qputenv("FREETDSCONF", QFile::encodeName(path));
}

FreeTdsCertificateCheck::~FreeTdsCertificateCheck()
{
    if (!m_changed)
        return;
    // Telling "unset" apart from "set but empty" means an empty previous value is put back rather
    // than removed.
    if (m_wasSet)
        qputenv("FREETDSCONF", m_previous);
    else
        qunsetenv("FREETDSCONF");
}

} // namespace yorsabat::data
