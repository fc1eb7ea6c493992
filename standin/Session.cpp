/*
 * Serves one TDS connection. `run` reads whole messages with `readMessage` and handles PRELOGIN,
 * an optional TLS handshake and LOGIN7 before login, then passes SQL batches and RPC calls to the
 * executor `m_exec`, which writes replies through the packet writer `m_out`. The encryption agreed
 * in `answerPrelogin` sets `m_protection`, which decides whether a TLS layer is put under the
 * socket and when it is dropped. While a batch runs, the hooks set in the constructor let `m_out`
 * and the executor notice a client ATTENTION. RPC parameters are decoded by `RpcReader` into
 * `Cell`s and named from the call's declaration list.
 */
#include "Session.h"

#include "Server.h"
#include "Text.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace yorsabat::standin {

namespace {

// 256 << 20 bytes is 256 MiB. The limit applies to the payload reassembled from all packets of one
// message.
constexpr std::size_t kMaxMessage = 256u << 20; // a batch larger than this is refused

// Reading past the end yields 0 rather than failing, so callers cannot tell a zero from a missing
// field.
std::uint16_t le16(const std::string &p, std::size_t at)
{
    if (at + 2 > p.size())
        return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[at]) | (static_cast<unsigned char>(p[at + 1]) << 8));
}

// Bytes are folded from the highest address down, giving little-endian order; for example, 04 00
// 00 74 reads as 0x74000004.
std::uint32_t le32(const std::string &p, std::size_t at)
{
    if (at + 4 > p.size())
        return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[at + static_cast<std::size_t>(i)]);
    return v;
}

// A LOGIN7 string: offset and length (in UTF-16 units) at the given header position.
std::string loginField(const std::string &p, std::size_t headerAt, bool password = false)
{
    // The offset is from the payload start and the length is in UTF-16 units, so the byte count is
    // doubled. A field reaching past the payload gives an empty string.
    std::size_t off = le16(p, headerAt), units = le16(p, headerAt + 2);
    if (off + units * 2 > p.size())
        return {};
    std::string raw = p.substr(off, units * 2);
    // This undoes the LOGIN7 password encoding with an XOR by 0xA5 followed by a nibble swap. For
    // example, the received byte 0xB3 becomes 0x16, then 0x61 ('a').
    if (password)
        for (auto &ch : raw) {
            auto b = static_cast<unsigned char>(ch) ^ 0xA5;
            ch = static_cast<char>(((b & 0x0F) << 4) | (b >> 4));
        }
    return fromUtf16(reinterpret_cast<const unsigned char *>(raw.data()), units);
}

} // namespace

// `m_id` comes from the server's counter. The executor gets the same id, so the database usage it
// reports is recorded under this session.
Session::Session(Server &server, net::Socket &socket)
    : m_server(server), m_socket(socket), m_out(socket), m_id(server.nextSessionId()), m_exec(server, m_id)
{
    // When the hook returns true, `m_out` stops sending the rest of the reply.
    m_out.setPacketSentHook([this] { return cancelArrived(); });
    m_exec.setWaitHook([this](int ms) { return waitForCancel(ms); });
    // Registering the socket lets another session's KILL shut it down. The destructor's
    // `removeSession` undoes both this and the database entry.
    m_server.registerSessionSocket(m_id, &m_socket);
}

Session::~Session() { m_server.removeSession(m_id); }

// Each packet has an 8-byte header: type, status, and a big-endian total length that includes the
// header. Payloads are appended until the status has bit 0x01 (end of message). For example,
// packets of length 4096 and 100 give 4088 + 92 = 4180 bytes. The type of the last packet is kept.
bool Session::readMessage(std::uint8_t &type, std::string &payload)
{
    payload.clear();
    for (;;) {
        unsigned char h[8];
        if (!m_socket.readExact(h, 8))
            return false;
        std::size_t len = (static_cast<std::size_t>(h[2]) << 8) | h[3];
        // A length under 8 cannot hold its own header, so the connection is treated as broken.
        if (len < 8)
            return false;
        type = h[0];
        std::size_t at = payload.size();
        // The limit is checked before resizing, so a declared length never grows the buffer past
        // `kMaxMessage`.
        if (at + len - 8 > kMaxMessage)
            return false;
        payload.resize(at + len - 8);
        if (len > 8 && !m_socket.readExact(payload.data() + at, len - 8))
            return false;
        if (h[1] & 0x01)
            return true;
    }
}

bool Session::cancelArrived()
{
    // The zero timeout only looks at what has already arrived. A non-ATTENTION message read here
    // is consumed and lost.
    if (m_socket.waitReadable(0) != 1)
        return false;
    std::uint8_t type;
    std::string payload;
    if (!readMessage(type, payload))
        return true; // the client went away; stop sending
    return type == tds::Attention;
}

bool Session::waitForCancel(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Rounding up keeps a remaining 0.4 ms as 1 ms, so the wait does not end early. It returns
        // false only when the full time passed without a cancel.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The wait is cut into slices of at most 200 ms. A negative result is a socket error and
        // counts as a cancel, so the batch stops.
        const int rc = m_socket.waitReadable(static_cast<int>(std::min<long long>(left.count(), 200)));
        if (rc < 0)
            return true;
        if (rc == 1) {
            std::uint8_t type;
            std::string payload;
            if (!readMessage(type, payload))
                return true; // the client went away, or was killed
            if (type == tds::Attention)
                return true;
            // Anything else while a batch runs breaks the protocol; it is dropped.
        }
    }
}

void Session::delay()
{
    // The delay is read on each call, so changes made by the control statement apply to the next
    // login or batch.
    int ms = m_server.delayMs.load();
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Before login, only the first PRELOGIN, further PRELOGIN packets while a TLS handshake is in
// progress, and LOGIN7 are accepted. Returning from `run` ends the connection, because the
// server's thread then destroys the `Session` and closes the socket.
void Session::run()
{
    std::uint8_t type;
    std::string payload;
    bool loggedIn = false;
    while (readMessage(type, payload)) {
        if (!loggedIn) {
            if (type == tds::PreLogin && !m_preloginAnswered) {
                if (!answerPrelogin(payload))
                    return;
            } else if (type == tds::PreLogin && m_handshake) {
                if (!continueHandshake(payload))
                    return;
            } else if (type == tds::Login7) {
                // Once encryption was agreed, a login in clear is not taken.
                if (m_protection != Protection::None && !m_socket.hasLayer())
                    return;
                // With agreed encryption, a login that did not come through TLS ends the
                // connection. With `LoginOnly`, the login was already read through TLS; removing
                // the layer sends the login reply and everything after in clear.
                if (m_protection == Protection::LoginOnly)
                    m_socket.setLayer(nullptr); // the client drops TLS after the login, and so does the server
                if (!answerLogin(payload))
                    return;
                loggedIn = true;
            } else {
                return; // older logins and anything else before login are not served
            }
            continue;
        }
        // An ATTENTION between batches has nothing to cancel, so it is just acknowledged. It does
        // not count as a batch.
        if (type == tds::Attention) {
            acknowledgeAttention();
            continue;
        }
        // The check comes before counting. For example, with `closeAfterBatches` 3, three requests
        // are answered and the fourth closes the connection without a reply.
        int closeAfter = m_server.closeAfterBatches.load();
        if (closeAfter > 0 && m_batches >= closeAfter)
            return; // fault on demand: the server goes away
        ++m_batches;
        delay();
        if (type == tds::SqlBatch)
            answerBatch(payload);
        else if (type == tds::Rpc)
            answerRpc(payload);
        else
            answerUnsupported("This request type is not supported by the stand-in server.");
        // A failed write means the client is gone, so the session ends.
        if (m_out.failed())
            return;
    }
}

// Each client option is 5 bytes: a token, a big-endian offset and a big-endian length, with
// offsets counted from the payload start. Token 1 is ENCRYPTION. A client that sends no such
// option is treated as unable to encrypt.
bool Session::answerPrelogin(const std::string &payload)
{
    m_preloginAnswered = true;
    // The client's ENCRYPTION option: 0 off (login only), 1 on, 2 not supported, 3 required.
    enum : unsigned char { EncryptOff = 0, EncryptOn = 1, EncryptNotSupported = 2, EncryptRequired = 3 };
    unsigned char client = EncryptNotSupported;
    // The scan stops at the 0xFF terminator or when fewer than 5 bytes remain.
    for (std::size_t i = 0; i + 5 <= payload.size() && static_cast<unsigned char>(payload[i]) != 0xFF; i += 5) {
        const std::size_t off =
            (static_cast<unsigned char>(payload[i + 1]) << 8) | static_cast<unsigned char>(payload[i + 2]);
        const std::size_t len =
            (static_cast<unsigned char>(payload[i + 3]) << 8) | static_cast<unsigned char>(payload[i + 4]);
        // Only the low four bits are kept. The offset must fall inside the payload; the length
        // only needs to be at least 1.
        if (payload[i] == 1 && len >= 1 && off < payload.size())
            client = static_cast<unsigned char>(payload[off]) & 0x0F; // 0x80 would ask for a client certificate
    }
    const bool clientCanEncrypt = client != EncryptNotSupported;
    unsigned char answer = EncryptNotSupported;
    // Off answers "not supported" whatever the client says. Offered follows the client. Required
    // accepts only clients that can encrypt.
    switch (m_server.options().encryption) {
    case Encryption::Off:
        m_protection = Protection::None;
        break;
    case Encryption::Offered:
        // For example, under Offered a client sending 0 gets 0 back and `LoginOnly`, a client
        // sending 1 or 3 gets 1 and `Everything`, and a client sending 2 gets 2 and no TLS.
        answer = !clientCanEncrypt ? EncryptNotSupported : client == EncryptOff ? EncryptOff : EncryptOn;
        m_protection = !clientCanEncrypt      ? Protection::None
                       : client == EncryptOff ? Protection::LoginOnly
                                              : Protection::Everything;
        break;
    case Encryption::Required:
        // A client that cannot encrypt learns so here and gets no further.
        answer = client == EncryptOn ? EncryptOn : EncryptRequired;
        m_protection = Protection::Everything;
        break;
    }
    // The handshake object is created only when TLS will run. Its presence is what makes `run`
    // treat later PRELOGIN messages as handshake data.
    if (m_protection != Protection::None)
        m_handshake = std::make_unique<TlsHandshake>(m_server.tls());

    // VERSION, ENCRYPTION, INSTOPT, THREADID, MARS (off).
    const unsigned char version[6] = {16, 0, 0x03, 0xE8, 0, 0};
    std::string data;
    std::string head;
    // Offsets assume exactly five options: 5 × 5 header bytes plus the terminator put the data at
    // 26. So VERSION (6 bytes) sits at 26 and ENCRYPTION at 32.
    auto option = [&](unsigned char token, const std::string &value) {
        head.push_back(static_cast<char>(token));
        std::size_t off = 5 * 5 + 1 + data.size();
        head.push_back(static_cast<char>(off >> 8));
        head.push_back(static_cast<char>(off & 0xFF));
        head.push_back(static_cast<char>(value.size() >> 8));
        head.push_back(static_cast<char>(value.size() & 0xFF));
        data += value;
    };
    option(0, std::string(reinterpret_cast<const char *>(version), 6));
    option(1, std::string(1, static_cast<char>(answer)));
    option(2, std::string(1, '\0'));
    option(3, std::string());
    option(4, std::string(1, '\0'));
    head.push_back(static_cast<char>(0xFF));
    m_out.begin();
    m_out.bytes(head);
    m_out.bytes(data);
    // `finish` reports whether sending worked; on false, `run` ends the session.
    return m_out.finish();
}

// `step` consumes the client's handshake bytes and produces the server's. These are written
// straight to the socket, wrapped in PRELOGIN packet headers, because the TLS layer is not in
// place yet.
bool Session::continueHandshake(const std::string &payload)
{
    std::string answer, error;
    const bool ok = m_handshake->step(payload, answer, error);
    // The server's handshake messages go back in PRELOGIN packets too.
    constexpr std::size_t kPacket = 4096;
    // Whatever `step` produced is sent even when it failed, before the session ends. For example,
    // 5000 bytes go out as a 4096-byte packet with id 1 and a 920-byte last packet with id 2.
    for (std::size_t at = 0, id = 1; at < answer.size(); ++id) {
        const std::size_t chunk = std::min(kPacket - 8, answer.size() - at);
        const std::size_t length = chunk + 8;
        const bool last = at + chunk == answer.size();
        const char header[8] = {static_cast<char>(tds::PreLogin),
                                static_cast<char>(last ? 0x01 : 0x00),
                                static_cast<char>(length >> 8),
                                static_cast<char>(length & 0xFF),
                                0,
                                0,
                                static_cast<char>(id & 0xFF),
                                0};
        // Only the low byte of the packet id is sent, so ids wrap after 255.
        if (!m_socket.writeAll(header, 8) || !m_socket.writeAll(answer.data() + at, chunk))
            return false;
        at += chunk;
    }
    if (!ok) {
        std::fprintf(stderr, "session %d: %s\n", m_id, error.c_str());
        return false;
    }
    // From here on, all reads and writes on the socket pass through TLS until the layer is set to
    // null.
    if (m_handshake->finished()) {
        m_socket.setLayer(m_handshake->intoLayer(m_socket));
        m_handshake.reset();
    }
    return true;
}

// The optional first error precedes the login failure 18456, which is always sent, and a DONE with
// the error flag closes the reply. The user name is quoted as received.
void Session::refuseLogin(const std::string &user, const SqlError *first)
{
    m_out.begin();
    if (first)
        writeMessage(m_out, tds::Error, first->number, first->state, first->severity, first->message,
                     m_server.options().instance, 1, m_version);
    writeMessage(m_out, tds::Error, 18456, 1, 14, "Login failed for user '" + user + "'.", m_server.options().instance,
                 1, m_version);
    writeDone(m_out, tds::DoneError, 0, 0, m_version);
    m_out.finish();
}

bool Session::answerLogin(const std::string &p)
{
    // 94 bytes is the fixed LOGIN7 header. A shorter login is refused with an empty user name.
    if (p.size() < 94) {
        refuseLogin("", nullptr);
        return false;
    }
    // The client's TDS version sits at offset 4. The session answers in the highest version it
    // supports that is not above the client's; anything below 7.2 gets 7.1.
    std::uint32_t clientVersion = le32(p, 4);
    // Answer in the client's version, within what the stand-in speaks.
    if (clientVersion >= tds::Version74)
        m_version = tds::Version74;
    else if (clientVersion >= tds::Version73)
        m_version = tds::Version73;
    else if (clientVersion >= tds::Version72)
        m_version = tds::Version72;
    else
        m_version = tds::Version71;
    // The requested packet size is at offset 8. The user name, password and database are
    // offset/length pairs in the header.
    std::uint32_t packetSize = le32(p, 8);
    m_user = loginField(p, 40);
    std::string password = loginField(p, 44, true);
    std::string database = loginField(p, 68);

    // The delay applies before the check, so slow logins can be tested too.
    delay();
    if (m_server.refuseLogins.load() || !m_server.checkLogin(m_user, password)) {
        refuseLogin(m_user, nullptr);
        return false;
    }
    SqlError error;
    // An empty database field means master. If the database cannot be opened, error 4060 is sent
    // before the 18456 login failure.
    std::string initial = database.empty() ? std::string("master") : database;
    if (!m_exec.use(initial, error)) {
        SqlError open{4060, 11, 1,
                      "Cannot open database \"" + initial + "\" requested by the login. The login failed."};
        refuseLogin(m_user, &open);
        return false;
    }
    // A size outside 512 to 32767, for example 0 or 65536, is replaced by 4096.
    if (packetSize < 512 || packetSize > 32767)
        packetSize = 4096;

    m_out.begin();
    const std::string &server = m_server.options().instance;
    // ENVCHANGE type 1 reports the current database, with "master" as the old value.
    writeEnvChange(m_out, 1, m_exec.currentDatabase(), "master");
    writeMessage(m_out, tds::Info, 5701, 2, 0, "Changed database context to '" + m_exec.currentDatabase() + "'.",
                 server, 1, m_version);
    // Collation: Turkish_CI_AS.
    m_out.u8(tds::EnvChange);
    // The length counts the type byte, the new-value length byte, the five collation bytes and a
    // zero old-value length.
    m_out.u16(1 + 1 + 5 + 1);
    m_out.u8(7);
    m_out.u8(5);
    const char collation[5] = {0x1F, 0x04, static_cast<char>(0xD0), 0x00, 0x00};
    m_out.bytes(std::string_view(collation, 5));
    m_out.u8(0);
    // ENVCHANGE type 2 sets the language, with an empty old value.
    writeEnvChange(m_out, 2, "us_english", "");
    writeMessage(m_out, tds::Info, 5703, 1, 0, "Changed language setting to us_english.", server, 1, m_version);

    std::string prog;
    appendUtf16(prog, "yorsabat-standin");
    m_out.u8(tds::LoginAck);
    // The length is the interface byte, the 4-byte TDS version, the name length byte, the name and
    // the 4-byte server version. For "yorsabat-standin" that is 1 + 4 + 1 + 32 + 4 = 42.
    m_out.u16(static_cast<std::uint16_t>(1 + 4 + 1 + prog.size() + 4));
    m_out.u8(1);
    // The TDS version is written most significant byte first, unlike the little-endian fields
    // elsewhere.
    m_out.u8(static_cast<std::uint8_t>(m_version >> 24));
    m_out.u8(static_cast<std::uint8_t>((m_version >> 16) & 0xFF));
    m_out.u8(static_cast<std::uint8_t>((m_version >> 8) & 0xFF));
    m_out.u8(static_cast<std::uint8_t>(m_version & 0xFF));
    m_out.u8(static_cast<std::uint8_t>(prog.size() / 2));
    m_out.bytes(prog);
    // These four bytes repeat the first four bytes of the PRELOGIN VERSION option.
    m_out.u8(16);
    m_out.u8(0);
    m_out.u8(0x03);
    m_out.u8(0xE8);
    // ENVCHANGE type 4 gives the client's size as the new value and the writer's current size as
    // the old one. The new size is applied only after `finish`, so this reply still uses the old
    // size.
    writeEnvChange(m_out, 4, std::to_string(packetSize), std::to_string(m_out.packetSize()));
    writeDone(m_out, 0, 0, 0, m_version);
    bool ok = m_out.finish();
    m_out.setPacketSize(packetSize);
    return ok;
}

void Session::answerBatch(const std::string &payload)
{
    // From TDS 7.2 on, a batch starts with the u32 total length of its headers. It is skipped only
    // when the value lies between 4 and the payload size; otherwise the text is read from byte 0.
    std::size_t at = 0;
    if (m_version >= tds::Version72 && payload.size() >= 4) {
        std::uint32_t headers = le32(payload, 0);
        if (headers >= 4 && headers <= payload.size())
            at = headers;
    }
    // An odd trailing byte is dropped when bytes are counted as UTF-16 units.
    std::size_t units = (payload.size() - at) / 2;
    std::string text = fromUtf16(reinterpret_cast<const unsigned char *>(payload.data() + at), units);
    m_out.begin();
    m_exec.runBatch(text, m_out, m_version);
    // If the hook stopped output because of an ATTENTION, a DONE with the attention flag
    // acknowledges the cancel in the same reply.
    if (m_out.interrupted())
        writeDone(m_out, tds::DoneAttention, 0, 0, m_version);
    m_out.finish();
}

namespace {

// One parameter of a remote procedure call, read from its TYPE_INFO and value.
struct RpcParameter
{
    std::string name;
    bool output = false;
    // A NULL parameter keeps the default `Cell`, because `parameter` resets it and returns before
    // setting a type.
    Cell value;
};

// A cursor over an RPC payload. Every read is bounds-checked, and once one fails `ok()` stays
// false and later reads give 0 or empty, so callers check `ok()` once after a sequence of reads.
class RpcReader
{
public:
    // Only a reference to the payload is kept, so the payload must outlive the reader.
    RpcReader(const std::string &p, std::size_t at) : m_p(p), m_at(at) {}
    bool atEnd() const { return m_at >= m_p.size(); }
    bool ok() const { return m_ok; }
    std::uint8_t u8()
    {
        if (!need(1))
            return 0;
        return static_cast<unsigned char>(m_p[m_at++]);
    }
    std::uint16_t u16()
    {
        if (!need(2))
            return 0;
        std::uint16_t v = le16(m_p, m_at);
        m_at += 2;
        return v;
    }
    std::uint32_t u32()
    {
        if (!need(4))
            return 0;
        std::uint32_t v = le32(m_p, m_at);
        m_at += 4;
        return v;
    }
    std::string bytes(std::size_t n)
    {
        if (!need(n))
            return {};
        std::string v = m_p.substr(m_at, n);
        m_at += n;
        return v;
    }
    std::string utf16(std::size_t units)
    {
        // When the bytes run short, `raw` is empty and the result is an empty string.
        std::string raw = bytes(units * 2);
        return fromUtf16(reinterpret_cast<const unsigned char *>(raw.data()), raw.size() / 2);
    }
    // Partially length-prefixed bytes: 8-byte total, then chunks up to a zero chunk.
    bool plp(std::string &out, bool &isNull)
    {
        // The 8-byte total is read as two u32 halves, and all-ones marks NULL. Otherwise the total
        // is not checked; chunks are read until a zero-length chunk. For example, total 6, chunk 6
        // "abcdef", then chunk 0 gives "abcdef".
        std::uint64_t total = static_cast<std::uint64_t>(u32()) | (static_cast<std::uint64_t>(u32()) << 32);
        isNull = total == ~0ULL;
        out.clear();
        if (isNull)
            return m_ok;
        for (;;) {
            std::uint32_t chunk = u32();
            if (!m_ok)
                return false;
            if (chunk == 0)
                return true;
            out += bytes(chunk);
        }
    }
    bool parameter(RpcParameter &param, std::string &unsupported);

private:
    // The failure is sticky: after one short read, `need` fails even for reads that would fit.
    bool need(std::size_t n)
    {
        if (m_at + n > m_p.size())
            m_ok = false;
        return m_ok;
    }
    const std::string &m_p;
    std::size_t m_at;
    bool m_ok = true;
};

// Turns datetime storage (days since 1900-01-01 plus ticks of 1/300 second) into "YYYY-MM-DD
// hh:mm:ss.mmm" text.
std::string datetimeText(std::int32_t days, std::uint32_t ticks)
{
    // Days since 1900-01-01 back to a civil date.
    const std::int64_t z = static_cast<std::int64_t>(days) - 25567 + 719468; // 1970-01-01 is day 25567
    // The date math works in 400-year eras of 146097 days, and the floor division keeps negative
    // day counts correct. Traced for days 0: era 4, day-of-era 109513, year-of-era 299,
    // day-of-year 306, which gives month 1, day 1 and year 1900.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y0 = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = y0 + (m <= 2);
    // Ticks become milliseconds rounded to nearest: ticks 1 give (1000 + 150) / 300 = 3, ticks 2
    // give 7, ticks 300 give 1000.
    std::uint64_t ms = (static_cast<std::uint64_t>(ticks) * 1000 + 150) / 300;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02llu:%02llu:%02llu.%03llu", static_cast<long long>(y), m, d,
                  static_cast<unsigned long long>(ms / 3600000), static_cast<unsigned long long>(ms / 60000 % 60),
                  static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
    return buf;
}

bool RpcReader::parameter(RpcParameter &param, std::string &unsupported)
{
    // The name length is in UTF-16 units, and bit 0x01 of the status byte marks an output
    // parameter. The type byte chooses how the rest is read.
    std::uint8_t nameLength = u8();
    param.name = utf16(nameLength);
    param.output = (u8() & 0x01) != 0;
    std::uint8_t type = u8();
    Cell &c = param.value;
    c = Cell{};
    switch (type) {
    case 0x26: // INTN
    case 0x68: // BITN
    case 0x6D: // FLTN
    case 0x6F: // DATETIMN
    {
        // The first byte (the type's maximum length) is skipped and the second is the actual
        // length; 0 means NULL.
        u8();
        std::uint8_t len = u8();
        std::string raw = bytes(len);
        if (len == 0 || !m_ok)
            return m_ok;
        std::uint64_t v = 0;
        // The value bytes are little-endian.
        for (std::size_t i = raw.size(); i-- > 0;)
            v = (v << 8) | static_cast<unsigned char>(raw[i]);
        if (type == 0x6D) {
            c.type = SQLITE_FLOAT;
            // FLTN carries either an 8-byte double or a 4-byte float, which is widened.
            if (len == 8) {
                std::memcpy(&c.d, &v, 8);
            } else {
                float f;
                auto bits = static_cast<std::uint32_t>(v);
                std::memcpy(&f, &bits, 4);
                c.d = f;
            }
        } else if (type == 0x6F) {
            c.type = SQLITE_TEXT;
            // datetime is four bytes of days, then four bytes of ticks.
            if (len == 8)
                c.s = datetimeText(static_cast<std::int32_t>(v & 0xFFFFFFFF), static_cast<std::uint32_t>(v >> 32));
            else // smalldatetime: days and minutes
                c.s = datetimeText(static_cast<std::int32_t>(v & 0xFFFF),
                                   static_cast<std::uint32_t>((v >> 16) * 60 * 300));
        } else {
            c.type = SQLITE_INTEGER;
            // Lengths 2 and 4 are sign-extended by shifting left and back. For example, len 2 with
            // bytes FF FF gives -1, while len 1 byte FF gives 255.
            int shift = 64 - 8 * len; // sign-extend
            c.i = len == 8   ? static_cast<std::int64_t>(v)
                  : len == 1 ? static_cast<std::int64_t>(v) // tinyint and bit are unsigned
                             : static_cast<std::int64_t>(v << shift) >> shift;
        }
        return m_ok;
    }
    case 0x6A: // DECIMALN
    case 0x6C: // NUMERICN
    {
        // The maximum length and precision bytes are skipped; only the scale is used.
        u8();
        u8();
        int scale = u8();
        std::uint8_t len = u8();
        std::string raw = bytes(len);
        if (len == 0 || !m_ok)
            return m_ok;
        // sign byte, then a little-endian magnitude: to decimal digits by repeated division
        std::vector<unsigned> mag;
        // `raw[0]` is the sign. The magnitude bytes are stored most significant first so the long
        // division can run over them.
        for (std::size_t i = raw.size(); i-- > 1;)
            mag.push_back(static_cast<unsigned char>(raw[i]));
        std::string digits;
        // Each pass divides the number by 10, keeping the remainder as the next digit and dropping
        // leading zero quotients. For example, sign 1 with bytes 39 30 00 00 is 12345; with scale
        // 2 it reads "123.45".
        while (!mag.empty()) {
            unsigned rem = 0;
            std::vector<unsigned> q;
            for (unsigned b : mag) {
                unsigned cur = rem * 256 + b;
                if (!q.empty() || cur / 10)
                    q.push_back(cur / 10);
                rem = cur % 10;
            }
            digits.insert(digits.begin(), static_cast<char>('0' + rem));
            mag.swap(q);
        }
        // Zeros are padded in until at least one digit precedes the point. For example, 5 with
        // scale 2 becomes "005", giving "0.05".
        while (static_cast<int>(digits.size()) <= scale)
            digits.insert(digits.begin(), '0');
        c.type = SQLITE_TEXT;
        // A sign byte of 0 means negative.
        c.s = (raw[0] == 0 ? "-" : "") + digits.substr(0, digits.size() - static_cast<std::size_t>(scale))
              + (scale ? "." + digits.substr(digits.size() - static_cast<std::size_t>(scale)) : "");
        return m_ok;
    }
    case 0xE7: // NVARCHAR
    case 0xA7: // VARCHAR
    case 0xEF: // NCHAR
    case 0xAF: // CHAR
    case 0xA5: // VARBINARY
    case 0xAD: // BINARY
    {
        // A maximum length of 0xFFFF marks a max type sent as PLP. Otherwise a u16 actual length
        // follows, where 0xFFFF means NULL.
        std::uint16_t maxLength = u16();
        bool text = type != 0xA5 && type != 0xAD;
        // The five collation bytes of the text types are skipped. VARCHAR and CHAR bytes are kept
        // as received, without conversion; NVARCHAR and NCHAR are decoded from UTF-16.
        if (text)
            bytes(5);
        std::string raw;
        bool isNull;
        if (maxLength == 0xFFFF) {
            if (!plp(raw, isNull))
                return false;
        } else {
            std::uint16_t len = u16();
            isNull = len == 0xFFFF;
            if (!isNull)
                raw = bytes(len);
        }
        if (isNull || !m_ok)
            return m_ok;
        if (!text) {
            c.type = SQLITE_BLOB;
            c.s = raw;
        } else {
            c.type = SQLITE_TEXT;
            c.s = (type == 0xE7 || type == 0xEF)
                      ? fromUtf16(reinterpret_cast<const unsigned char *>(raw.data()), raw.size() / 2)
                      : raw;
        }
        return m_ok;
    }
    case 0x63: // NTEXT
    case 0x23: // TEXT
    {
        // The layout is a u32 maximum length, five collation bytes and a u32 actual length, where
        // all-ones means NULL.
        u32();
        bytes(5);
        std::uint32_t len = u32();
        if (len == 0xFFFFFFFF || !m_ok)
            return m_ok;
        std::string raw = bytes(len);
        c.type = SQLITE_TEXT;
        c.s = type == 0x63 ? fromUtf16(reinterpret_cast<const unsigned char *>(raw.data()), raw.size() / 2) : raw;
        return m_ok;
    }
    case 0x28: // DATEN
    case 0x2A: // DATETIME2N
    {
        // DATETIME2N has a scale byte before the length; DATEN has none, so its scale is 0.
        const int scale = type == 0x2A ? u8() : 0;
        std::uint8_t len = u8();
        std::string raw = bytes(len);
        if (len == 0 || !m_ok)
            return m_ok;
        // The time of day in units of 10^-scale seconds, then the days since 0001-01-01.
        const std::size_t timeBytes = len - 3;
        std::uint64_t units = 0;
        for (std::size_t i = timeBytes; i-- > 0;)
            units = (units << 8) | static_cast<unsigned char>(raw[i]);
        std::uint32_t days = 0;
        for (std::size_t i = 3; i-- > 0;)
            days = (days << 8) | static_cast<unsigned char>(raw[timeBytes + i]);
        std::uint64_t divisor = 1;
        for (int i = 0; i < scale; ++i)
            divisor *= 10;
        // Time units are converted to milliseconds. For example, scale 7 with 10,000,000 units
        // gives 1000 ms, printed as 00:00:01.000.
        const std::uint64_t ms = units * 1000 / divisor;
        // 0001-01-01 is 693595 days before 1900-01-01, where datetimeText counts from.
        c.type = SQLITE_TEXT;
        // Only the first 10 characters, the date, are kept from `datetimeText`. For example,
        // 693595 days gives "1900-01-01".
        c.s = datetimeText(static_cast<std::int32_t>(static_cast<std::int64_t>(days) - 693595), 0).substr(0, 10);
        if (type == 0x2A) {
            char time[48];
            std::snprintf(time, sizeof time, " %02llu:%02llu:%02llu.%03llu",
                          static_cast<unsigned long long>(ms / 3600000),
                          static_cast<unsigned long long>(ms / 60000 % 60),
                          static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
            c.s += time;
        }
        return m_ok;
    }
    default: {
        // The type byte is written as two uppercase hex digits in the message. Returning false
        // stops reading further parameters.
        static const char hex[] = "0123456789ABCDEF";
        unsupported = std::string("Parameters of TDS type 0x") + hex[type >> 4] + hex[type & 15]
                      + " are not supported by the stand-in server.";
        return false;
    }
    }
}

} // namespace

// Decodes one RPC, maps the call to SQL text, declarations and values, and runs it through the
// executor. Prepared statements are kept per session in `m_prepared` under integer handles. The
// reply carries a return status, a handle return value for prepare calls, and a DONE with the
// procedure flag.
void Session::answerRpc(const std::string &payload)
{
    // The calls FreeTDS makes for prepared and parameterised statements:
    // sp_executesql (10), sp_prepare (11), sp_execute (12), sp_prepexec (13), sp_unprepare (15).
    std::size_t at = 0;
    if (m_version >= tds::Version72 && payload.size() >= 4) {
        std::uint32_t headers = le32(payload, 0);
        if (headers >= 4 && headers <= payload.size())
            at = headers;
    }
    RpcReader r(payload, at);
    std::uint16_t nameLength = r.u16();
    int procId = 0;
    std::string procName;
    // A name length of 0xFFFF means the procedure is given by id instead of by name.
    if (nameLength == 0xFFFF) {
        procId = r.u16();
    } else {
        procName = lower(r.utf16(nameLength));
        static const std::pair<const char *, int> known[] = {
            {"sp_executesql", 10}, {"sp_prepare", 11}, {"sp_execute", 12}, {"sp_prepexec", 13}, {"sp_unprepare", 15}};
        // Names match with or without a "sys." or "dbo." prefix. Any other name leaves `procId` at
        // 0, which later gives error 2812.
        for (const auto &[n, id] : known)
            if (procName == n || procName == std::string("sys.") + n || procName == std::string("dbo.") + n)
                procId = id;
    }
    r.u16(); // option flags
    std::vector<RpcParameter> params;
    std::string unsupported;
    // Reading stops at the payload's end or at the first parameter that fails.
    while (!r.atEnd() && r.ok()) {
        RpcParameter p;
        if (!r.parameter(p, unsupported))
            break;
        params.push_back(std::move(p));
        // A batch separator would start another call; one call per request is served.
    }
    // An unsupported parameter type, or a payload that ran short, answers with error 50000 and
    // runs nothing.
    if (!unsupported.empty() || !r.ok()) {
        answerUnsupported(unsupported.empty() ? "Malformed remote procedure call." : unsupported.c_str());
        return;
    }
    auto textOf = [&](std::size_t i) { return i < params.size() ? params[i].value.s : std::string(); };
    // Only integer cells count (type 1 is `SQLITE_INTEGER`); anything else gives 0.
    auto intOf = [&](std::size_t i) {
        return i < params.size() && params[i].value.type == 1 ? static_cast<int>(params[i].value.i) : 0;
    };

    std::string sqlText, declarations;
    std::size_t firstValue = 0;
    int handle = 0;
    bool returnsHandle = false, runs = true;
    // Parameter positions per call: `sp_executesql` takes statement, declarations, then values.
    // `sp_prepare` takes handle, declarations, statement. `sp_execute` takes handle, then values.
    // `sp_prepexec` takes handle, declarations, statement, then values. `sp_unprepare` takes
    // handle.
    switch (procId) {
    case 10:
        sqlText = textOf(0);
        declarations = textOf(1);
        firstValue = 2;
        break;
    case 11:
        sqlText = textOf(2);
        declarations = textOf(1);
        runs = false;
        returnsHandle = true;
        break;
    case 12:
        handle = intOf(0);
        firstValue = 1;
        // An unknown handle is answered with error 50000.
        if (m_prepared.count(handle) == 0) {
            answerUnsupported("Could not find prepared statement with handle.");
            return;
        }
        sqlText = m_prepared[handle].first;
        declarations = m_prepared[handle].second;
        break;
    case 13:
        sqlText = textOf(2);
        declarations = textOf(1);
        firstValue = 3;
        returnsHandle = true;
        break;
    case 15:
        // Erasing a handle that does not exist does nothing.
        m_prepared.erase(intOf(0));
        runs = false;
        break;
    default: {
        m_out.begin();
        writeMessage(m_out, tds::Error, 2812, 62, 16,
                     "Could not find stored procedure '" + (procName.empty() ? std::to_string(procId) : procName)
                         + "'.",
                     m_server.options().instance, 1, m_version);
        writeDone(m_out, tds::DoneError, 0, 0, m_version, tds::DoneProc);
        m_out.finish();
        return;
    }
    }
    // Handles come from the session's own counter, so they mean nothing on another connection.
    // `sp_prepexec` stores the statement and also runs it.
    if (returnsHandle) {
        handle = m_nextHandle++;
        m_prepared[handle] = {sqlText, declarations};
    }
    // Values may come without names: they then follow the order of the declarations
    // ("@P1 nvarchar(40),@P2 float").
    std::vector<std::string> declared;
    {
        // Commas split the list only outside parentheses, and each item keeps its first word. For
        // example, "@P1 nvarchar(40),@P2 decimal(10,2)" gives "@P1" and "@P2". Empty declarations
        // give one empty name.
        int depth = 0;
        std::string current;
        for (char ch : declarations + ",") {
            if (ch == '(')
                ++depth;
            else if (ch == ')')
                --depth;
            if (ch == ',' && depth == 0) {
                std::string item = trim(current);
                declared.push_back(item.substr(0, item.find_first_of(" \t\r\n")));
                current.clear();
            } else {
                current.push_back(ch);
            }
        }
    }
    Executor::Parameters values;
    for (std::size_t i = firstValue; i < params.size(); ++i) {
        std::string name = params[i].name;
        // Named values keep their names. Unnamed ones take the declared name at the same position,
        // counted from the first value.
        if (name.empty() && i - firstValue < declared.size())
            name = declared[i - firstValue];
        values.emplace_back(name, params[i].value);
    }

    m_out.begin();
    bool ok = true;
    // `sp_prepare` and `sp_unprepare` run nothing, so `ok` stays true.
    if (runs)
        ok = m_exec.runBatch(sqlText, m_out, m_version, &values);
    // After a cancel, only a DONE with the attention flag is sent, with no return status or
    // handle.
    if (m_out.interrupted()) {
        writeDone(m_out, tds::DoneAttention, 0, 0, m_version);
        m_out.finish();
        return;
    }
    // The return status is 0 on success and 1 on failure.
    m_out.u8(tds::ReturnStatus);
    m_out.u32(ok ? 0 : 1);
    // The handle goes back as an unnamed output return value of type INTN with length 4.
    if (returnsHandle) {
        m_out.u8(tds::ReturnValue);
        m_out.u16(0);   // ordinal
        m_out.u8(0);    // no name
        m_out.u8(0x01); // output parameter
        // The user-type field is 4 bytes from TDS 7.2 on and 2 bytes before.
        if (m_version >= tds::Version72)
            m_out.u32(0);
        else
            m_out.u16(0);
        m_out.u16(0x0001); // nullable
        m_out.u8(0x26);
        m_out.u8(4);
        m_out.u8(4);
        m_out.u32(static_cast<std::uint32_t>(handle));
    }
    writeDone(m_out, ok ? 0 : tds::DoneError, 0, 0, m_version, tds::DoneProc);
    m_out.finish();
}

void Session::answerUnsupported(const char *what)
{
    m_out.begin();
    // Error 50000 with severity 16 is used for every request this server cannot serve.
    writeMessage(m_out, tds::Error, 50000, 1, 16, what, m_server.options().instance, 1, m_version);
    writeDone(m_out, tds::DoneError, 0, 0, m_version);
    m_out.finish();
}

// Answers an ATTENTION that arrived while no batch was running.
void Session::acknowledgeAttention()
{
    m_out.begin();
    writeDone(m_out, tds::DoneAttention, 0, 0, m_version);
    m_out.finish();
}

} // namespace yorsabat::standin
