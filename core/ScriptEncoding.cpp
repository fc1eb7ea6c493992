/*
 * Converts script files between bytes and editor text. Decoding tries UTF-8 after a byte-order
 * mark, then plain UTF-8, then Windows-1254, and records which one it used. Encoding writes CR LF
 * line ends in the recorded encoding, switching to UTF-8 when Windows-1254 cannot hold a
 * character.
 */
#include "core/ScriptEncoding.h"

#include "core/AnsiCodec.h"

namespace yorsabat {

namespace {

const QByteArray kBom("\xEF\xBB\xBF", 3);

QString normaliseBreaks(QString text)
{
    // CR LF goes first so it becomes one break, not two: "a\r\nb" gives "a\nb", never "a\n\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

DecodedScript decodeScript(const QByteArray &bytes)
{
    DecodedScript result;
    QString text;
    const QByteArrayView afterBom = QByteArrayView(bytes).sliced(bytes.startsWith(kBom) ? 3 : 0);
    // afterBom is shorter only when the mark is there. A mark followed by invalid UTF-8 fails the
    // second test too, and the whole file, mark included, is read as Windows-1254.
    if (afterBom.size() < bytes.size() && ansi::isValidUtf8(afterBom)) {
        text = QString::fromUtf8(afterBom);
        result.encoding = ScriptEncoding::Utf8WithBom;
    } else if (ansi::isValidUtf8(bytes)) {
        text = QString::fromUtf8(bytes);
        result.encoding = ScriptEncoding::Utf8;
    } else {
        text = ansi::decodeWindows1254(bytes);
        result.encoding = ScriptEncoding::Windows1254;
    }
    result.text = normaliseBreaks(std::move(text));
    return result;
}

QByteArray encodeScript(const QString &text, ScriptEncoding encoding, ScriptEncoding *written)
{
    // Normalised first, so a lone CR also ends up as CR LF and an existing CR LF is not doubled.
    QString lines = normaliseBreaks(text);
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (encoding == ScriptEncoding::Windows1254) {
        bool fits = false;
        QByteArray bytes = ansi::encodeWindows1254(lines, &fits);
        if (fits) {
            if (written)
                *written = ScriptEncoding::Windows1254;
            return bytes;
        }
        // The fallback is UTF-8 without a mark, and written reports it.
        encoding = ScriptEncoding::Utf8;
    }
    if (written)
        *written = encoding;
    QByteArray bytes = lines.toUtf8();
    if (encoding == ScriptEncoding::Utf8WithBom)
        bytes.prepend(kBom);
    return bytes;
}

} // namespace yorsabat
