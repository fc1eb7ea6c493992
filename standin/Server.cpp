/*
 * Holds the command-line parsing and the state that every connection shares. After construction,
 * `start` creates the data folder, loads TLS if encryption is on, and binds the TCP listener plus
 * an optional UDP socket that `browserLoop` answers on its own thread. `run` blocks until `stop`,
 * giving each accepted connection a thread with its own `Session` and joining finished threads
 * through `reapFinished`. Databases are the four fixed system names plus one `.sqlite` file each
 * in the data folder. `m_dbMutex` guards file creation and removal together with the
 * session-to-database and session-to-socket maps that DROP DATABASE and KILL consult.
 */
#include "Server.h"

#include "Session.h"
#include "Text.h"
#include "Tls.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace yorsabat::standin {

namespace {

// `databases()` gives these names ids 1 to 4 in this order. Files carrying one of these names are
// never listed.
const char *const kSystemDatabases[] = {"master", "tempdb", "model", "msdb"};
const char *const kSuffix = ".sqlite";

// Paths as UTF-8 text both ways (database names carry Turkish letters).
std::string utf8Of(const fs::path &p)
{
    // `u8string` yields `char8_t` units, so they are copied byte for byte into a plain string.
    // This keeps the UTF-8 form on every platform, including where the native path type is wide.
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

fs::path pathOf(const std::string &utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// `equalsNoCase` makes the match case-blind, so "MASTER" or "TempDB" also count as system names.
bool isSystemName(const std::string &name)
{
    for (const char *s : kSystemDatabases)
        if (equalsNoCase(name, s))
            return true;
    return false;
}

// Names that would leave the data folder or are not valid file names anywhere.
bool validDatabaseName(const std::string &name)
{
    // Names longer than 128 bytes are refused. So are "." and "..", and names that begin with a
    // space or end in a space or dot.
    if (name.empty() || name.size() > 128 || name == "." || name == ".." || name.front() == ' ' || name.back() == ' '
        || name.back() == '.')
        return false;
    // Control characters are refused, as are the characters reserved in Windows file names.
    // Refusing '/' and '\' also keeps the file directly inside the data folder.
    for (unsigned char c : name)
        if (c < 0x20 || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    return true;
}

bool parsePort(const std::string &s, int &out)
{
    // Up to 5 digits and no sign, so `stoi` cannot overflow. For example, "70000" passes the digit
    // check but fails the 65535 limit.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoi(s);
    return out <= 65535;
}

bool parseCount(const std::string &s, long &out)
{
    // Nine digits at most fit both `long` and the later cast to `int`. A sign or an empty string
    // is refused.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stol(s);
    return true;
}

} // namespace

std::string usageText()
{
    return "usage: yorsabat-standin --data DIR [--listen ADDR] [--port N] [--login USER:PASSWORD]...\n"
           "                        [--instance NAME] [--browser | --browser-port N]\n"
           "                        [--encryption off|offered|required --certificate FILE [--key FILE]]\n"
           "                        [--fault-close-after N] [--fault-delay MS] [--fault-refuse-logins]\n"
           "       yorsabat-standin --data DIR --seed-demo [--rows N]\n";
}

// Options are read left to right, so a repeated single-valued option keeps its last value. The
// cross-option checks run only after the loop, once every flag is known.
bool parseOptions(const std::vector<std::string> &args, ServerOptions &o, bool &seedDemo, long &rows, bool &help,
                  std::string &error)
{
    seedDemo = false;
    rows = 0;
    help = false;
    bool rowsGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // `value` takes the next argument as this option's value by advancing `i`, so the loop
        // skips it. At the end of the list it sets `error` instead.
        auto value = [&](std::string &out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        long n = 0;
        int port = 0;
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--data") {
            if (!value(o.dataDir))
                return false;
        } else if (a == "--listen") {
            if (!value(o.listenAddress))
                return false;
        } else if (a == "--port") {
            if (!value(v))
                return false;
            if (!parsePort(v, port)) {
                error = "--port: not a port number: " + v;
                return false;
            }
            o.port = static_cast<std::uint16_t>(port);
        } else if (a == "--login") {
            if (!value(v))
                return false;
            auto colon = v.find(':');
            if (colon == std::string::npos || colon == 0) {
                error = "--login takes USER:PASSWORD, got " + v;
                return false;
            }
            // The user name is lower-cased and the password is everything after the first colon.
            // For example, "Ali:pa:ss" gives user "ali" and password "pa:ss", and "ali:" gives an
            // empty password. A repeated user overwrites the earlier password.
            o.logins[lower(v.substr(0, colon))] = v.substr(colon + 1);
        } else if (a == "--instance") {
            if (!value(o.instance))
                return false;
            if (o.instance.empty() || o.instance.size() > 16 || o.instance.find(';') != std::string::npos) {
                error = "--instance: a name of 1 to 16 characters without ';' is needed";
                return false;
            }
        } else if (a == "--browser") {
            // `--browser` only fills in the port when none was set yet, so "--browser-port 5000
            // --browser" keeps 5000. Any `browserPort` of 0 or above enables the Browser answer.
            if (o.browserPort < 0)
                o.browserPort = 1434; // SQL Server Browser's own port
        } else if (a == "--browser-port") {
            if (!value(v))
                return false;
            if (!parsePort(v, port)) {
                error = "--browser-port: not a port number: " + v;
                return false;
            }
            o.browserPort = port;
        } else if (a == "--encryption") {
            if (!value(v))
                return false;
            if (v == "off") {
                o.encryption = Encryption::Off;
            } else if (v == "offered") {
                o.encryption = Encryption::Offered;
            } else if (v == "required") {
                o.encryption = Encryption::Required;
            } else {
                error = "--encryption takes off, offered or required, got " + v;
                return false;
            }
        } else if (a == "--certificate") {
            if (!value(o.certificateFile))
                return false;
        } else if (a == "--key") {
            if (!value(o.keyFile))
                return false;
        } else if (a == "--fault-close-after") {
            if (!value(v))
                return false;
            if (!parseCount(v, n)) {
                error = "--fault-close-after: not a count: " + v;
                return false;
            }
            o.closeAfterBatches = static_cast<int>(n);
        } else if (a == "--fault-delay") {
            if (!value(v))
                return false;
            if (!parseCount(v, n)) {
                error = "--fault-delay: not a number of milliseconds: " + v;
                return false;
            }
            o.delayMs = static_cast<int>(n);
        } else if (a == "--fault-refuse-logins") {
            o.refuseLogins = true;
        } else if (a == "--seed-demo") {
            seedDemo = true;
        } else if (a == "--rows") {
            if (!value(v))
                return false;
            if (!parseCount(v, rows)) {
                error = "--rows: not a count: " + v;
                return false;
            }
            rowsGiven = true;
        } else {
            error = "unknown option: " + a;
            return false;
        }
    }
    // The checks below are skipped for help, so "--help" works without `--data`.
    if (help)
        return true;
    if (o.dataDir.empty()) {
        error = "--data DIR is required";
        return false;
    }
    // `--seed-demo` does not serve connections, so it needs no certificate even when encryption is
    // set.
    if (o.encryption != Encryption::Off && o.certificateFile.empty() && !seedDemo) {
        error = "--encryption offered or required needs --certificate FILE";
        return false;
    }
    if (!o.keyFile.empty() && o.certificateFile.empty()) {
        error = "--key goes with --certificate";
        return false;
    }
    if (rowsGiven && !seedDemo) {
        error = "--rows goes with --seed-demo";
        return false;
    }
    // A default login is added only when no `--login` was given.
    if (o.logins.empty())
        o.logins["sa"] = "vqx"; // the tool's default login
    return true;
}

const char *Server::versionText() { return "yorsabat-standin 16.0.1000 (TDS 7.4 over SQLite)"; }

// The fault settings are copied into the atomics, so sessions can read them while the control
// statement changes them.
Server::Server(ServerOptions options) : m_options(std::move(options))
{
    closeAfterBatches = m_options.closeAfterBatches;
    delayMs = m_options.delayMs;
    refuseLogins = m_options.refuseLogins;
}

// `stop` lets the Browser thread leave within its 200 ms poll, so the join ends.
// `reapFinished(true)` then shuts down the sockets of sessions still running and joins their
// threads.
Server::~Server()
{
    stop();
    if (m_browserThread.joinable())
        m_browserThread.join();
    reapFinished(true);
}

bool Server::start(std::string &error)
{
    std::error_code ec;
    // The error code is reported only if the folder is missing afterwards, so an existing folder
    // is fine.
    fs::create_directories(m_options.dataDir, ec);
    if (!fs::is_directory(m_options.dataDir)) {
        error = "cannot create the data folder " + m_options.dataDir + (ec ? ": " + ec.message() : std::string());
        return false;
    }
    if (m_options.encryption != Encryption::Off) {
        // Without `--key`, the private key is read from the certificate file.
        m_tls = TlsContext::load(m_options.certificateFile,
                                 m_options.keyFile.empty() ? m_options.certificateFile : m_options.keyFile, error);
        if (!m_tls)
            return false;
    }
    // `listenTcp` reports the bound port into `m_port`. `browserLoop` puts that port into its
    // replies.
    if (!net::listenTcp(m_options.listenAddress, m_options.port, m_listener, m_port, error))
        return false;
    if (m_options.browserPort >= 0) {
        if (!net::bindUdp(m_options.listenAddress, static_cast<std::uint16_t>(m_options.browserPort), m_udp,
                          m_browserPort, error))
            return false;
        // The thread starts only after the UDP bind succeeded. It captures `this`, so the
        // destructor joins it before members go away.
        m_browserThread = std::thread([this] { browserLoop(); });
    }
    return true;
}

// `stop` only sets the flag. `run` and `browserLoop` notice it within their 200 ms waits.
void Server::stop() { m_stopping = true; }

void Server::run()
{
    while (!m_stopping) {
        // The short wait lets the loop see `m_stopping` and reap finished clients even when no one
        // connects.
        if (m_listener.waitReadable(200) != 1) {
            reapFinished(false);
            continue;
        }
        net::Socket client;
        if (!net::acceptOne(m_listener, client)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // out of descriptors, say
            continue;
        }
        reapFinished(false);
        // The socket and the done flag are shared between the thread and the `Client` record, so
        // `reapFinished` can shut the socket down or test the flag while the thread still runs.
        auto socket = std::make_shared<net::Socket>(std::move(client));
        auto done = std::make_shared<std::atomic<bool>>(false);
        Client c;
        c.socket = socket;
        c.done = done;
        c.thread = std::thread([this, socket, done] {
            {
                // The inner scope destroys the `Session`, which removes it from the server's maps,
                // before the socket is closed and `done` is set. A reaped client therefore no
                // longer has a socket pointer in `m_sessionSockets`.
                Session session(*this, *socket);
                session.run();
            }
            socket->close();
            *done = true;
        });
        // The record is added after its thread started. A reap running concurrently cannot see it
        // until this lock is taken.
        std::lock_guard<std::mutex> lock(m_clientsMutex);
        m_clients.push_back(std::move(c));
    }
    m_listener.close();
    reapFinished(true);
}

// Entries are taken out under the lock but joined after it is released, so `run` and other reapers
// are not blocked while a thread finishes. With `all`, threads still running are woken by shutting
// their sockets first.
void Server::reapFinished(bool all)
{
    std::vector<Client> finished;
    {
        std::lock_guard<std::mutex> lock(m_clientsMutex);
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            if (all || *it->done) {
                if (all && !*it->done)
                    it->socket->shutdownBoth(); // wakes its thread out of a read
                finished.push_back(std::move(*it));
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &c : finished)
        if (c.thread.joinable())
            c.thread.join();
}

// Request 0x02 or 0x03 is answered for any instance. Request 0x04 is answered only when its
// NUL-terminated name matches the instance, ignoring case. The reply is byte 0x05, then the text
// length as two little-endian bytes, then the text; for example, a 100-byte text gives 05 64 00.
void Server::browserLoop()
{
    // SQL Server Browser: answers an instance query with the instance's TCP port.
    std::string host = "localhost";
    while (!m_stopping) {
        if (m_udp.waitReadable(200) != 1)
            continue;
        // Requests are read into a fixed buffer of 1100 bytes.
        unsigned char buf[1100];
        net::Peer peer;
        long n = net::receiveFrom(m_udp, buf, sizeof buf, peer);
        if (n < 1)
            continue;
        bool answer = false;
        if (buf[0] == 0x02 || buf[0] == 0x03) {
            answer = true; // every instance
        } else if (buf[0] == 0x04 && n >= 2) {
            std::string name(reinterpret_cast<const char *>(buf + 1), static_cast<std::size_t>(n - 1));
            auto nul = name.find('\0');
            if (nul != std::string::npos)
                name.resize(nul);
            answer = equalsNoCase(name, m_options.instance);
        }
        if (!answer)
            continue;
        // The text is semicolon-separated key;value pairs ending in ";;", and it carries the TCP
        // port clients should connect to.
        std::string data = "ServerName;" + host + ";InstanceName;" + m_options.instance
                           + ";IsClustered;No;Version;16.0.1000.6;tcp;" + std::to_string(m_port) + ";;";
        std::string reply;
        reply.push_back(0x05);
        reply.push_back(static_cast<char>(data.size() & 0xFF));
        reply.push_back(static_cast<char>(data.size() >> 8));
        reply += data;
        net::sendTo(m_udp, reply.data(), reply.size(), peer);
    }
}

// User names match case-insensitively because both sides are lower-cased. Passwords must match
// exactly.
bool Server::checkLogin(const std::string &user, const std::string &password) const
{
    auto it = m_options.logins.find(lower(user));
    return it != m_options.logins.end() && it->second == password;
}

// Ids are recomputed on every call: system databases get 1 to 4, files get 5 onwards in name
// order. Adding a file can therefore shift later ids.
std::vector<DatabaseEntry> Server::databases() const
{
    std::vector<DatabaseEntry> out;
    int id = 1;
    for (const char *s : kSystemDatabases)
        out.push_back(DatabaseEntry{s, std::string(), id++});
    std::vector<DatabaseEntry> files;
    std::error_code ec;
    // The non-throwing iterator is used, so an unreadable folder yields just the four system
    // databases.
    for (fs::directory_iterator it(pathOf(m_options.dataDir), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &p = it->path();
        std::string file = utf8Of(p.filename());
        // The name must be longer than the suffix, so a file called ".sqlite" alone is skipped.
        if (file.size() <= std::strlen(kSuffix)
            || file.compare(file.size() - std::strlen(kSuffix), std::string::npos, kSuffix) != 0)
            continue;
        std::string name = file.substr(0, file.size() - std::strlen(kSuffix));
        // A file such as "master.sqlite" is not listed as a second master. Directories with the
        // suffix are skipped too.
        if (isSystemName(name) || !it->is_regular_file(ec))
            continue;
        files.push_back(DatabaseEntry{name, utf8Of(p), 0});
    }
    // Names sort case-blind, and an exact comparison breaks ties. For example, "b", "A", "a" sort
    // as "A", "a", "b" and get ids 5, 6, 7.
    std::sort(files.begin(), files.end(), [](const DatabaseEntry &a, const DatabaseEntry &b) {
        return lower(a.name) < lower(b.name) || (lower(a.name) == lower(b.name) && a.name < b.name);
    });
    for (auto &f : files) {
        f.id = id++;
        out.push_back(f);
    }
    return out;
}

// An exact match is tried first and a case-blind one second. So if both "Sales" and "sales" exist,
// each is still reachable by its exact name.
bool Server::findDatabase(const std::string &name, DatabaseEntry &out) const
{
    std::vector<DatabaseEntry> all = databases();
    for (const auto &d : all)
        if (d.name == name) {
            out = d;
            return true;
        }
    for (const auto &d : all)
        if (equalsNoCase(d.name, name)) {
            out = d;
            return true;
        }
    return false;
}

// The lock covers both the existence check and the file creation, so two sessions cannot create
// the same database at once. It fails with 1801 if the database exists, 50000 for an unusable
// name, and 1802 if the file cannot be made.
bool Server::createDatabase(const std::string &name, int &number, std::string &message)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    DatabaseEntry existing;
    // The existence check comes before validation, so system names such as "master" get 1801.
    if (findDatabase(name, existing)) {
        number = 1801;
        message = "Database '" + name + "' already exists. Choose a different database name.";
        return false;
    }
    if (!validDatabaseName(name)) {
        number = 50000;
        message = "The database name '" + name + "' cannot be used as a file name by the stand-in server.";
        return false;
    }
    fs::path path = pathOf(m_options.dataDir) / pathOf(name + kSuffix);
    // An empty file is an empty SQLite database; "x" refuses to replace one that appeared meanwhile.
#ifdef _WIN32
    std::FILE *f = _wfopen(path.c_str(), L"wbx");
#else
    std::FILE *f = std::fopen(path.c_str(), "wbx");
#endif
    if (!f) {
        number = 1802;
        message = "CREATE DATABASE failed. Could not create the file for database '" + name + "'.";
        return false;
    }
    // The file is closed at once, leaving a zero-byte file that is found as a database on the next
    // listing.
    std::fclose(f);
    return true;
}

bool Server::dropDatabase(const std::string &name, int sessionId, int &number, std::string &message)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    DatabaseEntry entry;
    // System names are refused first with 3708, before any lookup.
    if (isSystemName(name)) {
        number = 3708;
        message = "Cannot drop the database '" + name + "' because it is a system database.";
        return false;
    }
    if (!findDatabase(name, entry)) {
        number = 3701;
        message = "Cannot drop the database '" + name + "', because it does not exist or you do not have permission.";
        return false;
    }
    // Any session recorded in this database blocks the drop with 3702, the caller's own session
    // included. The comparison is exact against the name found.
    for (const auto &[id, db] : m_sessionDatabase) {
        (void)id;
        if (db == entry.name) {
            number = 3702;
            message = "Cannot drop database \"" + entry.name + "\" because it is currently in use.";
            return false;
        }
    }
    (void)sessionId;
    std::error_code ec;
    fs::path path = pathOf(entry.path);
    // If `remove` returns false, nothing was deleted; the error code's text is appended to the
    // message.
    if (!fs::remove(path, ec) || ec) {
        number = 3702;
        message = "Cannot drop database \"" + entry.name + "\": " + ec.message();
        return false;
    }
    // SQLite's side files are removed without checking, and their errors are ignored.
    for (const char *extra : {"-wal", "-shm", "-journal"})
        fs::remove(pathOf(entry.path + extra), ec);
    return true;
}

void Server::setSessionDatabase(int sessionId, const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    m_sessionDatabase[sessionId] = name;
}

void Server::removeSession(int sessionId)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    m_sessionDatabase.erase(sessionId);
    m_sessionSockets.erase(sessionId);
}

void Server::registerSessionSocket(int sessionId, net::Socket *socket)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    m_sessionSockets[sessionId] = socket;
}

// Holding `m_dbMutex` means `removeSession`, which a `Session`'s destructor calls before its
// socket closes, cannot erase this entry while it is being used.
bool Server::killSession(int sessionId)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    auto it = m_sessionSockets.find(sessionId);
    if (it == m_sessionSockets.end())
        return false;
    it->second->shutdownBoth(); // its thread sees the end of the stream and leaves
    return true;
}

} // namespace yorsabat::standin
