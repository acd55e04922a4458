// The fetch against a real TLS server on 127.0.0.1, started by the test with a
// certificate made at run time. The allow-list is the real one: the fetcher's
// test options trust the test CA and connect the allowed names to the local port.
#include "core/http_fetch.h"
#include "core/allowlist.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

// ---- a slow name lookup --------------------------------------------------------
//
// libcurl looks names up with getaddrinfo on a thread of its own. This test program
// defines getaddrinfo itself, so that every lookup of the name below takes as long
// as the test wants (as on a dead network's DNS server) and then finds 127.0.0.1;
// every other name goes to the system's own lookup.
namespace slow_lookup {
// Only this exact name is slowed; every other name goes straight on to the real lookup.
constexpr const char* k_name = "slow-lookup.test";
// Counts lookups of the slow name that have begun, so a test can wait for a resolver thread to
// reach the lookup even though nothing is posted to the page.
std::atomic<int> started{0};
// Ends every slow lookup that is still waiting; a test sets it when it finishes so that no
// resolver thread is left sleeping.
std::atomic<bool> released{false};
}  // namespace slow_lookup

// The real function is the next definition in symbol order, found with RTLD_NEXT, so any name
// other than the slow one resolves exactly as it would without this wrapper.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    // A function-local static is initialised only once, even if several resolver threads enter at
    // the same moment.
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node != nullptr && std::strcmp(node, slow_lookup::k_name) == 0) {
        ++slow_lookup::started;
        // The wait is capped at 20 s, so a test that never sets released cannot hang the program
        // for ever.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!slow_lookup::released && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // After the wait the name resolves as the loopback address, so a lookup that outlives a
        // time-out still ends at the test server.
        node = "127.0.0.1";
    }
    return real(node, service, hints, res);
}

namespace rivori::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The server writes into connections the client has dropped on purpose.
const bool k_sigpipe_ignored = [] {
    // Without this, a write to a socket the client has closed would raise SIGPIPE and end the
    // whole test program; with it the write fails and SSL_write returns an error, which
    // Exchange::send reports as false.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// ---- certificates ----------------------------------------------------------

struct PkeyDeleter {
    // These deleters let unique_ptr free OpenSSL objects with OpenSSL's own free functions, so
    // keys, certificates and contexts are released on every path, including a failed assertion.
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct SslCtxDeleter {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using Cert = std::unique_ptr<X509, X509Deleter>;

// The issuer is set as context so that values such as "hash" and "keyid:always" can be computed
// from the subject and issuer keys; X509_add_ext stores a copy, which is why the extension is
// freed afterwards.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // A null result means the value string was not understood; the string is printed with the
    // failure.
    ASSERT_NE(extension, nullptr) << value;
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// With no issuer the certificate is self-signed and marked as a CA that may sign others; with an
// issuer it becomes a server leaf whose alternative names are the allowed host names the tests
// use, so the client's name check passes even though every connection goes to 127.0.0.1.
Cert make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
    Cert cert(X509_new());
    // A version value of 2 means an X.509 v3 certificate, the version that can carry extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago until a day ahead, so a small clock difference or a long test run
    // stays inside the validity window.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // For the CA, signer is the certificate itself, so its issuer name equals its subject name.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        add_extension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_alt_name, "DNS:api.open-meteo.com,DNS:feeds.nos.nl,DNS:dl.vezodarevuv.com");
    }
    // The leaf is signed with the CA's key and the CA with its own key, both with SHA-256.
    X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256());
    return cert;
}

// A throw-away CA (written to a file for the fetcher) and the server's
// certificate for the allowed host names the tests use, signed by it.
struct TestCertificates {
    // Fields are initialised in declaration order, so the CA key and certificate exist before the
    // server certificate is signed with them; moving these fields would hand null pointers to
    // make_certificate.
    Pkey ca_key{EVP_EC_gen("P-256")};
    Cert ca{make_certificate(ca_key.get(), "RIVORI loopback test CA", nullptr, nullptr, 1)};
    Pkey server_key{EVP_EC_gen("P-256")};
    Cert server{make_certificate(server_key.get(), "loopback", ca.get(), ca_key.get(), 2)};

    // Written as PEM to the path that test_options gives the fetcher as its ca_file.
    void write_ca(const fs::path& path) const {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        PEM_write_X509(file, ca.get());
        std::fclose(file);
    }
};

// ---- the loopback server ---------------------------------------------------

struct ServerRequest {
    // The first two words of the request line; the path keeps its query string.
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

/** One accepted TLS connection, handed to the test's handler after the request is read. */
class Exchange {
public:
    // stopping refers to the server's own flag, so every wait below ends soon after the server
    // starts shutting down.
    Exchange(SSL* ssl, int fd, const std::atomic<bool>& stopping) : m_ssl(ssl), m_fd(fd), m_stopping(stopping) {}

    // Filled in by the server before the handler is called.
    ServerRequest request;

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            // At most 16 KiB goes into each call, the largest TLS record payload; the loop
            // continues until everything is sent or a write fails, as it does once the client has
            // hung up.
            int written = SSL_write(m_ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 16384)));
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    /** A complete answer with a length and "Connection: close". */
    bool respond(int status, const std::vector<std::string>& headers, std::string_view body) {
        // The body is sent only if the head went out, and the result is false as soon as either
        // write fails.
        return send(head(status, headers, body.size())) && send(body);
    }

    // With no length the head carries neither Content-Length nor chunked encoding, so together
    // with "Connection: close" the body ends only when the connection closes; the tests use this
    // for bodies without an end.
    static std::string head(int status, const std::vector<std::string>& headers, std::optional<std::size_t> length) {
        // The reason phrase is always "Test"; only the status number matters to the tests.
        std::string text = "HTTP/1.1 " + std::to_string(status) + " Test\r\nConnection: close\r\n";
        for (const auto& header : headers) text += header + "\r\n";
        if (length) text += "Content-Length: " + std::to_string(*length) + "\r\n";
        return text + "\r\n";
    }

    /** Waits until the client closes the connection; false on time-out or server stop. */
    bool wait_for_close(std::chrono::milliseconds timeout) {
        auto deadline = Clock::now() + timeout;
        char buffer[4096];
        while (Clock::now() < deadline && !m_stopping) {
            // Reads in 20 ms steps and throws away whatever arrives; only a 0 result, meaning the
            // peer closed or the read failed, ends the wait early.
            int got = read_some(buffer, sizeof buffer, 20);
            if (got == 0) return true;
        }
        return false;
    }

    /** Waits for a flag that the test sets; false on time-out or server stop. */
    bool wait_for(const std::atomic<bool>& flag, std::chrono::milliseconds timeout) {
        auto deadline = Clock::now() + timeout;
        while (!flag && Clock::now() < deadline && !m_stopping) std::this_thread::sleep_for(5ms);
        // The flag itself is returned, so a flag set just as the time ran out still counts.
        return flag;
    }

    /** Bytes read, 0 when the peer closed or failed, -1 when nothing came within the wait. */
    int read_some(char* buffer, int size, int wait_ms) {
        // SSL_pending counts decrypted bytes already buffered inside OpenSSL, which poll on the
        // socket cannot see; polling first would then wait for data that is already here.
        if (SSL_pending(m_ssl) == 0) {
            pollfd descriptor{m_fd, POLLIN, 0};
            // A poll error is not 0, so it falls through to SSL_read, which then reports the
            // failure as 0.
            if (poll(&descriptor, 1, wait_ms) == 0) return -1;
        }
        int got = SSL_read(m_ssl, buffer, size);
        // An orderly close and a read error are both folded into 0, so callers treat them alike.
        return got > 0 ? got : 0;
    }

private:
    SSL* m_ssl;
    int m_fd;
    const std::atomic<bool>& m_stopping;
};

using ServerHandler = std::function<void(Exchange&)>;

/** A TLS server on an ephemeral port of 127.0.0.1; one thread per connection, one request per connection. */
class LoopbackTlsServer {
public:
    // The listener binds to port 0 so that the kernel picks a free port, which getsockname reads
    // back for test_options to route the allowed names to.
    LoopbackTlsServer(const TestCertificates& certificates, ServerHandler handler) : m_handler(std::move(handler)) {
        m_ctx.reset(SSL_CTX_new(TLS_server_method()));
        // The context takes its own references to the certificate and the key, so the
        // TestCertificates object keeps ownership of both.
        SSL_CTX_use_certificate(m_ctx.get(), certificates.server.get());
        SSL_CTX_use_PrivateKey(m_ctx.get(), certificates.server_key.get());

        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 16);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The acceptor starts last, once every field it reads has been set.
        m_acceptor = std::thread([this] { accept_loop(); });
    }

    // Setting m_stopping first lets the acceptor loop and every waiting Exchange notice within one
    // poll step; connection threads are joined only after the acceptor has ended, because it is
    // the only thread that adds to m_connections.
    ~LoopbackTlsServer() {
        m_stopping = true;
        m_acceptor.join();
        for (auto& connection : m_connections) connection.join();
        ::close(m_listener);
    }

    int port() const { return m_port; }

    // A copy is returned under the lock, since connection threads append to the list while tests
    // read it.
    std::vector<ServerRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void accept_loop() {
        while (!m_stopping) {
            pollfd descriptor{m_listener, POLLIN, 0};
            // The 20 ms poll limit means m_stopping is checked often even when no client connects.
            if (poll(&descriptor, 1, 20) <= 0) continue;
            int fd = accept(m_listener, nullptr, nullptr);
            if (fd < 0) continue;
            // Each connection gets its own thread, so a handler that waits on one connection never
            // holds up another.
            m_connections.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        // Nothing in a test may block for ever.
        timeval limit{5, 0};
        // These 5 s socket limits bound each blocking handshake, read and write, so a client that
        // vanishes mid-handshake cannot keep this thread, and with it the destructor's join,
        // waiting for ever.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(m_ctx.get()));
        SSL_set_fd(ssl.get(), fd);
        // A failed handshake, as when the client does not trust the certificate, never reaches
        // read_request, so nothing is recorded for it.
        if (SSL_accept(ssl.get()) == 1) {
            Exchange exchange(ssl.get(), fd, m_stopping);
            if (read_request(exchange)) {
                {
                    std::lock_guard lock(m_mutex);
                    // The request is recorded before the handler runs, so it counts even if the
                    // handler then stalls or the client drops the connection.
                    m_requests.push_back(exchange.request);
                }
                m_handler(exchange);
            }
            // The result is ignored because the client may already have gone.
            SSL_shutdown(ssl.get());
        }
        ::close(fd);
    }

    // Reads until the blank line that ends the head, parses the request line and the headers, then
    // reads as many more bytes as Content-Length says, all under one 5 s deadline; returns false
    // on a close, a read failure or the time-out.
    static bool read_request(Exchange& exchange) {
        std::string data;
        char buffer[4096];
        auto deadline = Clock::now() + 5s;
        std::size_t end = std::string::npos;
        while ((end = data.find("\r\n\r\n")) == std::string::npos) {
            if (Clock::now() > deadline) return false;
            // A -1 from read_some only means nothing came within 50 ms, so the loop goes round
            // again until the deadline.
            int got = exchange.read_some(buffer, sizeof buffer, 50);
            if (got == 0) return false;
            if (got > 0) data.append(buffer, static_cast<std::size_t>(got));
        }
        std::istringstream lines(data.substr(0, end));
        std::string line;
        std::getline(lines, line);
        std::istringstream first(line);
        // The third word, the HTTP version, is not kept.
        first >> exchange.request.method >> exchange.request.path;
        while (std::getline(lines, line)) {
            // getline splits on '\n' only, so the '\r' of each CRLF is removed here.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            // Names are folded to lower case so tests can look headers up in any spelling; when a
            // name repeats, only its last value is kept.
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Spaces after the colon are skipped, so "Host: x" gives the value "x".
            exchange.request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        // Bytes that came after the head in the same reads are the start of the body.
        std::string body = data.substr(end + 4);
        std::size_t length = 0;
        if (auto it = exchange.request.headers.find("content-length"); it != exchange.request.headers.end()) {
            length = std::stoul(it->second);
        }
        // A request without Content-Length has a length of 0, so no body is read for it.
        while (body.size() < length) {
            if (Clock::now() > deadline) return false;
            int got = exchange.read_some(buffer, sizeof buffer, 50);
            if (got == 0) return false;
            if (got > 0) body.append(buffer, static_cast<std::size_t>(got));
        }
        exchange.request.body = body;
        return true;
    }

    ServerHandler m_handler;
    std::unique_ptr<SSL_CTX, SslCtxDeleter> m_ctx;
    int m_listener = -1;
    int m_port = 0;
    // Read by the acceptor and by every Exchange; set only by the destructor.
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;  // touched by the acceptor, joined after it ends
    // Mutable so that the const requests() can still take the lock.
    mutable std::mutex m_mutex;
    std::vector<ServerRequest> m_requests;
};

// ---- the page's side ---------------------------------------------------------

/** Stands in for the UI thread's loop: tasks queue up and run when the test pumps. */
class UiQueue : public MainThread {
public:
    // Called from the fetcher's threads; the tasks wait here until the test's own thread runs
    // them, which makes that thread play the UI thread.
    void post(std::function<void()> task) override {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_ready.notify_one();
    }

    /** Runs posted tasks until `done` holds; false when it did not within the time. */
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        auto deadline = Clock::now() + timeout;
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                // The predicate guards against spurious wake-ups; on time-out the result is
                // whatever done() says at that moment, so a condition met by the last task run
                // still counts.
                if (!m_ready.wait_until(lock, deadline, [this] { return !m_tasks.empty(); })) return done();
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // The task runs outside the lock so it can post further tasks without a deadlock.
            task();
        }
        return true;
    }

    /** Runs whatever is queued now. */
    void drain() {
        // With a zero time-out it never waits: it runs tasks while any are queued, including tasks
        // those tasks post, and stops as soon as the queue is empty.
        run_until([this] {
            std::lock_guard lock(m_mutex);
            return m_tasks.empty();
        }, 0ms);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
};

/** The page end of the event channel: records every "http" event in order. */
std::string decode_base64(const std::string& text) {
    // Decodes standard base64 by adding 6 bits per character and taking out a byte whenever 8 or
    // more are held; '=' ends the input. Example: four characters give 24 bits and so three bytes,
    // while three characters before one '=' give 18 bits, two bytes, and the 2 left-over bits are
    // dropped.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        auto index = alphabet.find(c);
        if (index == std::string::npos) ADD_FAILURE() << "not base64: " << c;
        // Older bits are shifted out at the top, but only the low bits are ever read, since each
        // byte is taken by shifting down by count and masking to 8 bits.
        bits = (bits << 6) | static_cast<unsigned>(index);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// The page's side of the events: like the page, it acknowledges each piece of a
// body as it takes it, unless `reading` is off (a page that falls behind).
class PageEvents : public EventSink {
public:
    // Only "http" events are kept. The decoded size of each chunk is either acknowledged at once,
    // as a page that keeps up would do, or added to unread while reading is off, which is how the
    // tests let the fetcher's window fill.
    void emit(const std::string& event, const Json& detail) override {
        if (event != "http") return;
        details.push_back(detail);
        if (detail["kind"] != "chunk") return;
        const auto size = decode_base64(detail["data"].get<std::string>()).size();
        if (reading && fetcher) fetcher->acknowledge(detail["id"], size);
        else unread += size;
    }
    /** Takes whatever was left unread. */
    void catch_up(const std::string& id) {
        reading = true;
        // The whole backlog goes in one acknowledgement, and unread is reset so that a later
        // catch_up does not acknowledge it again.
        if (fetcher && unread) fetcher->acknowledge(id, unread);
        unread = 0;
    }
    std::vector<Json> details;
    // Set and cleared by the fixture together with the fetcher's lifetime; while it is null,
    // chunks are only counted.
    HttpFetcher* fetcher = nullptr;
    bool reading = true;
    std::size_t unread = 0;
};

// Filled in by the reply callback; done tells the UI loop when it may stop pumping.
struct Answer {
    bool done = false;
    bool ok = false;
    Json value;
};


// A fixed seed gives the same bytes on every run, so a body can be compared byte for byte, while
// different seeds give different content, so a swapped or repeated piece shows up.
std::string pattern_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random() & 0xff);
    return bytes;
}

class HttpFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name in the folder name keep parallel runs and successive
        // tests from sharing a cookie file or a CA file; anything left from an earlier run is
        // removed first.
        m_folder = fs::temp_directory_path() /
                   ("rivori-http-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_certificates.write_ca(m_folder / "ca.pem");
    }

    // The order matters: the fetcher goes first, then the server, whose destructor joins every
    // connection thread, and only then are the files removed.
    void TearDown() override {
        stop_fetcher();
        m_server.reset();
        fs::remove_all(m_folder);
    }

    void start_server(ServerHandler handler) {
        m_server = std::make_unique<LoopbackTlsServer>(m_certificates, std::move(handler));
    }

    FetchOptions test_options() const {
        FetchOptions options;
        options.cookie_file = m_folder / ".cookies";
        options.ca_file = (m_folder / "ca.pem").string();
        const std::string target = ":443:127.0.0.1:" + std::to_string(m_server ? m_server->port() : 9);
        options.connect_to = {"api.open-meteo.com" + target, "feeds.nos.nl" + target, "dl.vezodarevuv.com" + target};
        return options;
    }

    /** Destroys the fetcher (the registry's commands hold it too). */
    void stop_fetcher() {
        // Clearing the registry drops the references its commands hold, so that resetting
        // m_fetcher below really destroys the fetcher; the page pointer is cleared first so that
        // no acknowledgement reaches a freed object.
        m_registry = CommandRegistry();
        m_page.fetcher = nullptr;
        m_fetcher.reset();
    }

    void start_fetcher(FetchOptions options) {
        stop_fetcher();
        // The fetcher is given the UI queue and the page by reference; both are fixture members
        // that outlive it.
        m_fetcher = std::make_shared<HttpFetcher>(std::move(options), m_ui, m_page);
        m_page.fetcher = m_fetcher.get();
        // Registering gives the commands their own shared reference, which is why stop_fetcher has
        // to replace the registry.
        register_http_commands(m_registry, m_fetcher);
    }

    void start_fetcher() { start_fetcher(test_options()); }

    std::shared_ptr<Answer> call(const std::string& command, const Json& args) {
        auto answer = std::make_shared<Answer>();
        // The reply only stores its arguments; dispatch may answer at once, as for bad arguments,
        // or later from a task on the UI queue.
        m_registry.dispatch(command, args, Reply([answer](bool ok, const Json& value) {
                                *answer = Answer{true, ok, value};
                            }));
        return answer;
    }

    /** Fetches and pumps the UI queue until the reply is in. */
    std::shared_ptr<Answer> fetch(const Json& args) {
        auto answer = call("http_fetch", args);
        // The reply carries the status and headers or the failure; body chunks and the final event
        // come afterwards and need their own pumping.
        EXPECT_TRUE(m_ui.run_until([&] { return answer->done; })) << args.dump();
        return answer;
    }

    std::vector<Json> events_of(const std::string& id) const {
        std::vector<Json> found;
        for (const auto& detail : m_page.details) {
            // An event without an id counts as the empty id.
            if (detail.value("id", "") == id) found.push_back(detail);
        }
        return found;
    }

    bool has_final_event(const std::string& id) const {
        for (const auto& detail : events_of(id)) {
            // Any event that is not a chunk is final, either "end" or "error".
            if (detail["kind"] != "chunk") return true;
        }
        return false;
    }

    bool wait_for_final_event(const std::string& id) {
        return m_ui.run_until([&] { return has_final_event(id); });
    }

    std::string body_of(const std::string& id) const {
        std::string body;
        for (const auto& detail : events_of(id)) {
            if (detail["kind"] == "chunk") body += decode_base64(detail["data"].get<std::string>());
        }
        return body;
    }

    // Members are destroyed in reverse order, so m_fetcher goes before the registry, the page and
    // the queue it refers to; TearDown also stops it first.
    fs::path m_folder;
    TestCertificates m_certificates;
    std::unique_ptr<LoopbackTlsServer> m_server;
    UiQueue m_ui;
    PageEvents m_page;
    CommandRegistry m_registry;
    std::shared_ptr<HttpFetcher> m_fetcher;
};

// ---- tests -------------------------------------------------------------------

TEST_F(HttpFetchTest, a_body_reaches_the_page_in_pieces_while_the_service_is_still_sending) {
    // 150 KiB, then 100 KiB and 7 bytes; the first part is larger than one 64 KiB piece, so
    // several pieces must reach the page before the server sends the rest, and the odd size leaves
    // a short last piece.
    const std::string first = pattern_bytes(150 * 1024, 1);
    const std::string rest = pattern_bytes(100 * 1024 + 7, 2);
    std::atomic<bool> page_saw_first_piece{false};
    std::atomic<bool> server_waited_for_page{false};
    start_server([&](Exchange& exchange) {
        exchange.send(Exchange::head(200, {"X-Rivori-Test: Streamed", "Content-Type: application/json"},
                                     first.size() + rest.size()));
        exchange.send(first);
        // The server holds back the rest until the page has seen a piece; if the fetcher passed
        // the body on only at its end, this wait would run out after 5 s and the flag would stay
        // false.
        server_waited_for_page = exchange.wait_for(page_saw_first_piece, 5s);
        exchange.send(rest);
    });
    start_fetcher();

    auto answer = fetch({{"id", "weather-1"},
                         {"url", "https://api.open-meteo.com/v1/forecast?latitude=52.37"},
                         {"headers", {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0) RIVORI-dashboard"}}}});
    ASSERT_TRUE(answer->ok) << answer->value;
    EXPECT_EQ(answer->value["status"], 200);
    EXPECT_EQ(answer->value["headers"]["x-rivori-test"], "Streamed");
    EXPECT_EQ(answer->value["headers"]["content-type"], "application/json");

    // The first piece is awaited while the server is still holding back, and only then is the
    // server let go.
    ASSERT_TRUE(m_ui.run_until([&] { return !events_of("weather-1").empty(); }));
    page_saw_first_piece = true;
    ASSERT_TRUE(wait_for_final_event("weather-1"));

    EXPECT_TRUE(server_waited_for_page) << "the first piece only arrived after the whole body";
    auto events = events_of("weather-1");
    ASSERT_GE(events.size(), 5u);  // 250 KiB in pieces of at most 64 KiB, then the end
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["kind"], "chunk");
        EXPECT_LE(decode_base64(events[i]["data"]).size(), 64u * 1024);
    }
    // The final event carries nothing but the id and the kind.
    EXPECT_EQ(events.back(), (Json{{"id", "weather-1"}, {"kind", "end"}}));
    EXPECT_TRUE(body_of("weather-1") == first + rest) << "body differs";

    auto requests = m_server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/forecast?latitude=52.37");
    // The Host header keeps the allowed name even though the socket went to 127.0.0.1.
    EXPECT_EQ(requests[0].headers["host"], "api.open-meteo.com");
    EXPECT_EQ(requests[0].headers["user-agent"], "Mozilla/5.0 (Windows NT 10.0) RIVORI-dashboard");
}

TEST_F(HttpFetchTest, a_post_carries_its_body_and_a_head_request_gets_no_body) {
    start_server([](Exchange& exchange) {
        // A repeated header name and a byte above 127 in a value are sent as they are, to see how
        // the fetcher joins and encodes them.
        exchange.respond(201, {"X-Twice: a", "X-Twice: b", "X-Latin: caf\xe9"},
                         exchange.request.method + "|" + exchange.request.body);
    });
    start_fetcher();

    // The method is given in lower case, yet the server's echo must read "POST".
    auto posted = fetch({{"id", "post"},
                         {"url", "https://feeds.nos.nl/submit"},
                         {"method", "post"},
                         {"headers", {{"Content-Type", "text/plain"}}},
                         {"body", "hello rivori"}});
    ASSERT_TRUE(posted->ok) << posted->value;
    EXPECT_EQ(posted->value["status"], 201);
    EXPECT_EQ(posted->value["headers"]["x-twice"], "a, b");
    EXPECT_EQ(posted->value["headers"]["x-latin"], "caf\u00e9") << "header bytes arrive as Latin-1, so the JSON stays valid";
    EXPECT_NO_THROW((void)posted->value.dump());
    ASSERT_TRUE(wait_for_final_event("post"));
    EXPECT_EQ(body_of("post"), "POST|hello rivori");

    auto head = fetch({{"id", "head"}, {"url", "https://feeds.nos.nl/jeugdjournaal"}, {"method", "HEAD"}});
    ASSERT_TRUE(head->ok) << head->value;
    ASSERT_TRUE(wait_for_final_event("head"));
    // The server writes a body even for HEAD; the client does not read it, so the page gets only
    // the end event.
    EXPECT_EQ(events_of("head"), (std::vector<Json>{{{"id", "head"}, {"kind", "end"}}}));

    auto requests = m_server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers["content-type"], "text/plain");
    EXPECT_EQ(requests[1].method, "HEAD");
}

TEST_F(HttpFetchTest, cancelling_mid_body_stops_the_transfer_and_tells_the_page) {
    std::atomic<bool> client_closed{false};
    start_server([&](Exchange& exchange) {
        // A length of 1,000,000 with only 1000 bytes sent keeps the transfer open until the client
        // gives up.
        exchange.send(Exchange::head(200, {}, 1'000'000));
        exchange.send(std::string(1000, 'x'));
        client_closed = exchange.wait_for_close(5s);
    });
    start_fetcher();

    auto answer = fetch({{"id", "model-nl"}, {"url", "https://api.open-meteo.com/big"}});
    ASSERT_TRUE(answer->ok) << answer->value;
    ASSERT_TRUE(m_ui.run_until([&] { return !events_of("model-nl").empty(); }));

    // A second fetch under an id that is still busy is refused at once, without any pumping.
    auto again = call("http_fetch", {{"id", "model-nl"}, {"url", "https://api.open-meteo.com/big"}});
    ASSERT_TRUE(again->done);
    EXPECT_EQ(again->value, "request id already in use: model-nl");

    // The cancel itself answers at once with null; the page learns of it through an error event
    // with the message "cancelled".
    auto cancelled = call("http_cancel", {{"id", "model-nl"}});
    ASSERT_TRUE(cancelled->done && cancelled->ok);
    EXPECT_TRUE(cancelled->value.is_null());
    ASSERT_TRUE(wait_for_final_event("model-nl"));
    EXPECT_EQ(events_of("model-nl").back(), (Json{{"id", "model-nl"}, {"kind", "error"}, {"message", "cancelled"}}));

    m_server.reset();  // joins the connection, which waits for the close
    EXPECT_TRUE(client_closed);

    // Cancelling an id that is no longer known still succeeds with null.
    auto unknown = call("http_cancel", {{"id", "model-nl"}});
    EXPECT_TRUE(unknown->done && unknown->ok && unknown->value.is_null());
    m_ui.drain();
    // Two events in all: the one chunk of 1000 bytes and the cancel error.
    EXPECT_EQ(events_of("model-nl").size(), 2u) << "nothing more after the cancel";
}

TEST_F(HttpFetchTest, redirects_are_followed_only_to_allowed_addresses) {
    start_server([](Exchange& exchange) {
        const auto& path = exchange.request.path;
        // Each path tries one redirect: 303 to a relative place, 301 to another allowed host, 302
        // and 307 to hosts not on the allow-list, a Location with user information, and a redirect
        // to itself.
        if (path == "/post-form") exchange.respond(303, {"Location: /result"}, "see other");
        else if (path == "/result") exchange.respond(200, {}, exchange.request.method + " result");
        else if (path == "/moved") exchange.respond(301, {"Location: https://feeds.nos.nl/jeugdjournaal"}, "");
        else if (path == "/jeugdjournaal") exchange.respond(200, {}, "feed at " + exchange.request.headers["host"]);
        else if (path == "/away") exchange.respond(302, {"Location: https://evil.example/steal"}, "");
        else if (path == "/geocoding") exchange.respond(307, {"Location: https://geocoding-api.open-meteo.com/v1/search"}, "");
        else if (path == "/userinfo") exchange.respond(302, {"Location: https://api.open-meteo.com@evil.example/"}, "");
        else if (path == "/loop") exchange.respond(302, {"Location: /loop"}, "");
        else exchange.respond(404, {}, "");
    });
    start_fetcher();

    auto posted = fetch({{"id", "form"}, {"url", "https://api.open-meteo.com/post-form"}, {"method", "POST"}, {"body", "x=1"}});
    ASSERT_TRUE(posted->ok) << posted->value;
    ASSERT_TRUE(wait_for_final_event("form"));
    // After a 303 the POST is repeated as a GET, which the result page echoes.
    EXPECT_EQ(body_of("form"), "GET result");

    auto moved = fetch({{"id", "moved"}, {"url", "https://api.open-meteo.com/moved"}});
    ASSERT_TRUE(moved->ok) << moved->value;
    ASSERT_TRUE(wait_for_final_event("moved"));
    EXPECT_EQ(body_of("moved"), "feed at feeds.nos.nl");

    struct Refused {
        std::string path;
        std::string message;
    };
    // Every refused case reuses the id "r", which works only because a refused request frees its
    // id at once.
    for (const auto& refused : std::vector<Refused>{
             {"/away", "address not allowed: evil.example"},
             {"/geocoding", "address not allowed: geocoding-api.open-meteo.com"},
             {"/userinfo", "address not allowed: user information"},
             {"/loop", "too many redirects"},
         }) {
        auto answer = fetch({{"id", "r"}, {"url", "https://api.open-meteo.com" + refused.path}});
        EXPECT_FALSE(answer->ok) << refused.path;
        EXPECT_EQ(answer->value, refused.message) << refused.path;
    }
    // Redirects are refused before any body is passed on, so no event ever carries the id.
    EXPECT_TRUE(events_of("r").empty());

    auto requests = m_server->requests();
    auto loops = std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/loop"; });
    EXPECT_EQ(loops, 11) << "the first request and ten redirects";
}

TEST_F(HttpFetchTest, a_dead_service_fails_the_request_instead_of_hanging) {
    start_server([](Exchange& exchange) {
        if (exchange.request.path == "/stalls-in-body") {
            exchange.send(Exchange::head(200, {}, 5000));
            exchange.send("first part");
        }
        // Both paths then leave the connection open without another byte until the client closes
        // it.
        exchange.wait_for_close(5s);  // and never another byte
    });
    auto options = test_options();
    // A short stall limit keeps the test quick; the message quotes it in milliseconds.
    options.stall_timeout = 300ms;
    start_fetcher(options);

    auto started = Clock::now();
    // No head ever arrives, so the reply itself fails with the time-out.
    auto silent = fetch({{"id", "silent"}, {"url", "https://api.open-meteo.com/silent"}});
    EXPECT_FALSE(silent->ok);
    EXPECT_EQ(silent->value, "timed out: nothing received for 300 ms");

    // Here the head does arrive, so the reply succeeds and the stall is reported as the final
    // error event, after the bytes that did come.
    auto body = fetch({{"id", "body"}, {"url", "https://api.open-meteo.com/stalls-in-body"}});
    ASSERT_TRUE(body->ok) << body->value;
    ASSERT_TRUE(wait_for_final_event("body"));
    EXPECT_EQ(body_of("body"), "first part");
    EXPECT_EQ(events_of("body").back()["message"], "timed out: nothing received for 300 ms");
    // Both time-outs together take about 600 ms, well within 4 s.
    EXPECT_LT(Clock::now() - started, 4s);
}

TEST_F(HttpFetchTest, a_body_longer_than_its_services_limit_is_refused_and_its_transfer_stopped) {
    // The cases are a head announcing one byte over the limit, a body of exactly the limit, and a
    // body without a length that keeps growing.
    const std::size_t limit = default_max_body;
    std::atomic<bool> server_cut_off{false};
    start_server([&](Exchange& exchange) {
        if (exchange.request.path == "/announced") {
            // The head already says too much: refused before any body is taken.
            exchange.send(Exchange::head(200, {}, limit + 1));
            exchange.wait_for_close(5s);
            return;
        }
        if (exchange.request.path == "/exact") {
            exchange.respond(200, {}, pattern_bytes(limit, 3));
            return;
        }
        // No length announced: the body simply keeps coming.
        exchange.send(Exchange::head(200, {}, std::nullopt));
        const std::string piece = pattern_bytes(256 * 1024, 4);
        for (int i = 0; i < 64; ++i) {
            // The loop ends early once a write fails, which here happens only after the client has
            // closed the connection.
            if (!exchange.send(piece)) {
                server_cut_off = true;
                return;
            }
        }
    });
    start_fetcher();

    auto announced = fetch({{"id", "announced"}, {"url", "https://api.open-meteo.com/announced"}});
    EXPECT_FALSE(announced->ok);
    EXPECT_EQ(announced->value, "response too large: more than " + std::to_string(limit) + " bytes");

    auto exact = fetch({{"id", "exact"}, {"url", "https://api.open-meteo.com/exact"}});
    ASSERT_TRUE(exact->ok) << exact->value;
    ASSERT_TRUE(wait_for_final_event("exact"));
    EXPECT_EQ(events_of("exact").back()["kind"], "end");
    EXPECT_EQ(body_of("exact").size(), limit) << "a body of exactly the limit is whole";

    auto endless = fetch({{"id", "endless"}, {"url", "https://feeds.nos.nl/endless"}});
    ASSERT_TRUE(endless->ok) << endless->value;
    ASSERT_TRUE(wait_for_final_event("endless"));
    EXPECT_EQ(events_of("endless").back(),
              (Json{{"id", "endless"}, {"kind", "error"}, {"message", "response too large: more than " + std::to_string(limit) + " bytes"}}));
    // The page never receives more than the limit, even though the server sent more.
    EXPECT_LE(body_of("endless").size(), limit);
    EXPECT_TRUE(m_ui.run_until([&] { return server_cut_off.load(); })) << "the transfer was stopped";

    // The rows that carry large downloads say so; every other service keeps the default.
    for (const auto& row : allowed_hosts()) {
        // Only rows whose service is "speech models" or whose host is maker_storage_domain get the
        // larger limit.
        const bool large = row.service == "speech models" || row.host == maker_storage_domain;
        EXPECT_EQ(row.max_body, large ? large_max_body : default_max_body) << row.service;
    }
    EXPECT_EQ(AllowedAddress::check("https://alphacephei.com/vosk/models/x.zip")->max_body(), large_max_body);
    // A longer name below an allowed domain gets the large limit as well.
    EXPECT_EQ(AllowedAddress::check("https://packs.dl.vezodarevuv.com/x.tar.gz")->max_body(), large_max_body);
    EXPECT_EQ(AllowedAddress::check("https://feeds.nos.nl/x")->max_body(), default_max_body);
}

TEST_F(HttpFetchTest, a_page_that_falls_behind_holds_the_transfer_back_and_the_body_stays_whole) {
    // Just over 6 MiB, far more than the fetcher's window, so the window fills while the page
    // reads nothing.
    const std::string body = pattern_bytes(6 * 1024 * 1024 + 11, 5);
    std::atomic<std::size_t> server_sent{0};
    start_server([&](Exchange& exchange) {
        if (exchange.request.path == "/ping") {
            exchange.respond(200, {}, "pong");
            return;
        }
        if (exchange.request.path == "/never-read") {
            exchange.send(Exchange::head(200, {}, body.size()));
            exchange.send(std::string_view(body).substr(0, 2 * 1024 * 1024));
            exchange.wait_for_close(5s);
            return;
        }
        exchange.send(Exchange::head(200, {}, body.size()));
        // Writes 64 KiB at a time and records how far it got, capped at the body's size. Example:
        // the write that starts at 6 MiB, after 96 full pieces, sends the last 11 bytes, and
        // server_sent becomes the body's size rather than 6 MiB plus 64 KiB.
        for (std::size_t at = 0; at < body.size(); at += 64 * 1024) {
            if (!exchange.send(std::string_view(body).substr(at, 64 * 1024))) return;
            server_sent = std::min(body.size(), at + 64 * 1024);
        }
    });
    auto options = test_options();
    // Long enough that a loaded machine never reaches it while the page catches up below.
    options.unread_timeout = 3s;
    // Time held back for the page is not the service's slowness: a pause longer than the
    // low-speed window must not fail the transfer.
    options.low_speed_bytes = 1;
    options.low_speed_window = 1s;
    // window_bytes and chunk_bytes are read from the options, so the bounds below follow whatever
    // defaults FetchOptions has.
    const std::size_t window = options.window_bytes;
    const std::size_t chunk = options.chunk_bytes;
    start_fetcher(options);

    // With reading off, chunk sizes pile up in m_page.unread instead of being acknowledged.
    m_page.reading = false;
    auto answer = fetch({{"id", "model"}, {"url", "https://api.open-meteo.com/model.tar.gz"}});
    ASSERT_TRUE(answer->ok) << answer->value;
    // The page takes nothing: what reaches it stops at about the window.
    ASSERT_TRUE(m_ui.run_until([&] { return m_page.unread >= window; }));
    // Other requests meanwhile make the fetcher look at every transfer's limits, twice
    // more than a low-speed window apart.
    for (const std::string id : {"ping-1", "ping-2"}) {
        // Pumps for 1.2 s with a condition that never holds, so the two pauses together last more
        // than two low-speed windows while the model transfer is held back.
        m_ui.run_until([] { return false; }, 1200ms);
        ASSERT_TRUE(fetch({{"id", id}, {"url", "https://feeds.nos.nl/ping"}})->ok);
        ASSERT_TRUE(wait_for_final_event(id));
        EXPECT_EQ(body_of(id), "pong");
    }
    // The bound allows two chunks past the window for pieces already on their way to the page when
    // the fetcher held back.
    EXPECT_LE(m_page.unread, window + 2 * chunk);
    // The service is held back too, but only beyond what the two sockets buffer: on a
    // loopback with large kernel buffers (a receive buffer may grow to 32 MiB) the whole
    // body can sit in them, so what the server managed to send is reported, not judged.
    RecordProperty("server_sent_while_paused", std::to_string(server_sent.load()));
    // Neither the 1 s low-speed window nor the 3 s unread limit ended the held-back transfer.
    EXPECT_FALSE(has_final_event("model"));

    // Once it reads again the rest follows, and the body is whole.
    m_page.catch_up("model");
    ASSERT_TRUE(wait_for_final_event("model"));
    EXPECT_EQ(events_of("model").back()["kind"], "end");
    EXPECT_TRUE(body_of("model") == body) << "body differs";

    // A page that never reads again: the transfer is given up rather than kept for ever.
    m_page.reading = false;
    // Reset so that the bound below measures the stuck transfer alone.
    m_page.unread = 0;
    auto stuck = fetch({{"id", "stuck"}, {"url", "https://api.open-meteo.com/never-read"}});
    ASSERT_TRUE(stuck->ok) << stuck->value;
    ASSERT_TRUE(wait_for_final_event("stuck"));
    // The message quotes unread_timeout in seconds.
    EXPECT_EQ(events_of("stuck").back()["message"], "timed out: the page took nothing for 3 s");
    EXPECT_LE(m_page.unread, window + 2 * chunk);
}

TEST_F(HttpFetchTest, unreachable_or_untrusted_services_fail_with_a_connection_error) {
    start_server([](Exchange& exchange) { exchange.respond(200, {}, "secret"); });

    // A port where nothing listens.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 and closing the socket again yields a port that was free a moment ago, so
    // a connection to it is expected to be refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    auto options = test_options();
    // Only one host is mapped, and it points at the closed port.
    options.connect_to = {"api.open-meteo.com:443:127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
    start_fetcher(options);
    auto refused = fetch({{"id", "closed"}, {"url", "https://api.open-meteo.com/v1/forecast"}});
    EXPECT_FALSE(refused->ok);
    EXPECT_TRUE(refused->value.get<std::string>().starts_with("connection failed: ")) << refused->value;

    // The server's certificate is not signed by the CA the client trusts.
    TestCertificates stranger;
    stranger.write_ca(m_folder / "other-ca.pem");
    options = test_options();
    options.ca_file = (m_folder / "other-ca.pem").string();
    start_fetcher(options);
    auto untrusted = fetch({{"id", "untrusted"}, {"url", "https://api.open-meteo.com/v1/forecast"}});
    EXPECT_FALSE(untrusted->ok);
    EXPECT_TRUE(untrusted->value.get<std::string>().starts_with("connection failed: SSL certificate problem"))
        << untrusted->value;
    // The handshake fails before any request is sent, and the server records a request only after
    // reading it, so the list stays empty.
    EXPECT_TRUE(m_server->requests().empty()) << "no request may be sent over an unverified connection";
}

TEST_F(HttpFetchTest, cookies_persist_in_the_store_file_across_runs) {
    start_server([](Exchange& exchange) {
        if (exchange.request.path == "/login") {
            // Secure and with a one-hour lifetime, so the cookie outlasts the run and is written
            // to the store file.
            exchange.respond(200, {"Set-Cookie: session=abc123; Max-Age=3600; Path=/; Secure"}, "ok");
        } else {
            exchange.respond(200, {}, "ok");
        }
    });
    start_fetcher();
    ASSERT_TRUE(fetch({{"id", "login"}, {"url", "https://api.open-meteo.com/login"}})->ok);
    ASSERT_TRUE(wait_for_final_event("login"));

    std::ifstream file(m_folder / ".cookies");
    std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find("api.open-meteo.com"), std::string::npos) << stored;
    // The store uses the tab-separated layout of the Netscape cookie file, so name and value sit
    // next to each other with a tab between.
    EXPECT_NE(stored.find("session\tabc123"), std::string::npos) << stored;

    // start_fetcher destroys the old fetcher first, so the new one can only know the cookie from
    // the file.
    start_fetcher();  // a new run on the same file
    ASSERT_TRUE(fetch({{"id", "later"}, {"url", "https://api.open-meteo.com/v1/forecast"}})->ok);
    ASSERT_TRUE(fetch({{"id", "elsewhere"}, {"url", "https://feeds.nos.nl/jeugdjournaal"}})->ok);
    auto requests = m_server->requests();
    ASSERT_EQ(requests.size(), 3u);
    // The second request, made by the new fetcher, carries the session cookie read back from the
    // file.
    EXPECT_EQ(requests[1].headers["cookie"], "session=abc123");
    EXPECT_EQ(requests[2].headers.count("cookie"), 0u) << "a cookie goes only to its own host";
}

TEST_F(HttpFetchTest, bad_requests_are_refused_before_anything_is_sent) {
    start_server([](Exchange& exchange) { exchange.respond(200, {}, ""); });
    start_fetcher();
    const std::string url = "https://api.open-meteo.com/v1/forecast";
    struct Case {
        Json args;
        std::string message;
    };
    // Each case differs from a valid request in one argument, and every message must come back at
    // once without any pumping. An id with a space, one of 65 characters and an empty one are all
    // refused, and a carriage return or line feed in a header name or value is refused, so that no
    // extra header line can be added.
    const std::vector<Case> cases = {
        {{{"url", url}}, "missing argument: id"},
        {{{"id", "a b"}, {"url", url}}, "invalid request id"},
        {{{"id", std::string(65, 'a')}, {"url", url}}, "invalid request id"},
        {{{"id", ""}, {"url", url}}, "invalid request id"},
        {{{"id", 7}, {"url", url}}, "argument must be a text: id"},
        {{{"id", "x"}}, "missing argument: url"},
        {{{"id", "x"}, {"url", "https://geocoding-api.open-meteo.com/v1/search?name=Ede"}},
         "address not allowed: geocoding-api.open-meteo.com"},
        {{{"id", "x"}, {"url", "http://api.open-meteo.com/v1/forecast"}}, "address not allowed: only https addresses"},
        {{{"id", "x"}, {"url", url}, {"method", "PUT"}}, "method not allowed: PUT"},
        {{{"id", "x"}, {"url", url}, {"method", 1}}, "argument must be a text: method"},
        {{{"id", "x"}, {"url", url}, {"body", "data"}}, "a GET or HEAD request cannot have a body"},
        {{{"id", "x"}, {"url", url}, {"method", "POST"}, {"body", 5}}, "argument must be a text: body"},
        {{{"id", "x"}, {"url", url}, {"headers", "Host: evil"}}, "argument must be an object of texts: headers"},
        {{{"id", "x"}, {"url", url}, {"headers", {{"X-A", 1}}}}, "argument must be an object of texts: headers"},
        {{{"id", "x"}, {"url", url}, {"headers", {{"Host", "evil.example"}}}}, "header not allowed: host"},
        {{{"id", "x"}, {"url", url}, {"method", "POST"}, {"headers", {{"Content-Length", "0"}}}},
         "header not allowed: content-length"},
        {{{"id", "x"}, {"url", url}, {"headers", {{"Transfer-Encoding", "chunked"}}}},
         "header not allowed: transfer-encoding"},
        {{{"id", "x"}, {"url", url}, {"headers", {{"X-A", "1\r\nHost: evil.example"}}}}, "invalid header value: X-A"},
        {{{"id", "x"}, {"url", url}, {"headers", {{"X-A", "1\nX-B: 2"}}}}, "invalid header value: X-A"},
        {{{"id", "x"}, {"url", url}, {"headers", {{"X-A\r\nHost", "evil"}}}}, "invalid header name"},
        {{{"id", "x"}, {"url", url}, {"headers", {{"Bad Name", "v"}}}}, "invalid header name"},
    };
    for (const auto& c : cases) {
        auto answer = call("http_fetch", c.args);
        ASSERT_TRUE(answer->done) << c.args.dump();
        EXPECT_FALSE(answer->ok) << c.args.dump();
        EXPECT_EQ(answer->value, c.message) << c.args.dump();
    }
    auto not_text = call("http_cancel", {{"id", 5}});
    EXPECT_FALSE(not_text->ok);

    // Draining shows that nothing was posted for the page either.
    m_ui.drain();
    EXPECT_TRUE(m_page.details.empty());
    EXPECT_TRUE(m_server->requests().empty());
}

TEST_F(HttpFetchTest, destroying_the_fetcher_mid_transfer_stops_everything_without_a_late_callback) {
    start_server([](Exchange& exchange) {
        exchange.send(Exchange::head(200, {}, 1'000'000));
        // Sends 4 KiB every 5 ms for up to 200 rounds, about a second, so the transfer is still
        // running when the fetcher is destroyed; the loop stops once a write fails.
        for (int i = 0; i < 200 && exchange.send(std::string(4096, 'y')); ++i) std::this_thread::sleep_for(5ms);
    });
    start_fetcher();
    ASSERT_TRUE(fetch({{"id", "long"}, {"url", "https://api.open-meteo.com/long"}})->ok);
    ASSERT_TRUE(m_ui.run_until([&] { return !events_of("long").empty(); }));

    auto pending = call("http_fetch", {{"id", "queued"}, {"url", "https://feeds.nos.nl/jeugdjournaal"}});
    // Without pumping, more chunks and the second reply pile up on the UI queue.
    std::this_thread::sleep_for(200ms);
    auto started = Clock::now();
    // Tasks posted earlier stay on the queue; draining them afterwards must neither add events nor
    // answer the pending reply.
    stop_fetcher();
    EXPECT_LT(Clock::now() - started, 2s);

    const auto seen = m_page.details.size();
    m_ui.drain();
    EXPECT_EQ(m_page.details.size(), seen) << "an event arrived after the fetcher was gone";
    EXPECT_FALSE(pending->done);
}

TEST_F(HttpFetchTest, a_hostile_response_head_fails_the_request_and_stops_the_transfer) {
    // Each head is followed by the start of a long body, which is never finished: only a
    // client that gives up closes the connection.
    struct Case {
        std::string path;
        std::string head;
    };
    // Statuses 99 and 600 lie outside 100 to 599, and a space in a name or a NUL or control byte
    // in a value spoils a header; each head is followed by a length of 100000 that is never met.
    const std::vector<Case> cases = {
        {"/status-99", "HTTP/1.1 99 Odd\r\nContent-Length: 100000\r\n\r\n"},
        {"/status-600", "HTTP/1.1 600 Odd\r\nContent-Length: 100000\r\n\r\n"},
        {"/space-in-name", "HTTP/1.1 200 OK\r\nBad Name: x\r\nContent-Length: 100000\r\n\r\n"},
        {"/nul-in-value", std::string("HTTP/1.1 200 OK\r\nX-Value: a") + '\0' + "b\r\nContent-Length: 100000\r\n\r\n"},
        {"/control-in-value", "HTTP/1.1 200 OK\r\nX-Value: a\x01b\r\nContent-Length: 100000\r\n\r\n"},
    };
    std::mutex mutex;
    std::map<std::string, bool> closed_by_client;
    start_server([&](Exchange& exchange) {
        const auto found = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.path == exchange.request.path; });
        if (found == cases.end()) {
            exchange.respond(200, {}, "fine");
            return;
        }
        const Case& c = *found;
        exchange.send(c.head);
        exchange.send(std::string(1000, 'z'));
        // Waits up to 10 s per case and records whether the client closed, under a mutex because
        // each connection runs on its own thread.
        const bool closed = exchange.wait_for_close(10s);
        std::lock_guard lock(mutex);
        closed_by_client[c.path] = closed;
    });
    start_fetcher();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string id = "h" + c.path.substr(1);
        auto answer = fetch({{"id", id}, {"url", "https://api.open-meteo.com" + c.path}});
        EXPECT_FALSE(answer->ok) << answer->value;
        // Either kind of message is accepted for a hostile head.
        EXPECT_TRUE(answer->value.get<std::string>().starts_with("invalid response") ||
                    answer->value.get<std::string>().starts_with("connection failed")) << answer->value;
        m_ui.drain();
        EXPECT_TRUE(events_of(id).empty()) << "no body reaches the page";
        // The id is free at once: the page may send its next request.
        auto again = fetch({{"id", id}, {"url", "https://api.open-meteo.com/other"}});
        EXPECT_TRUE(again->ok) << again->value;
    }
    // A connection thread records its result only once the client closes or its wait runs out, so
    // the test waits up to 10 s for all five entries.
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        {
            std::lock_guard lock(mutex);
            if (closed_by_client.size() >= cases.size()) break;
        }
        std::this_thread::sleep_for(20ms);
    }
    std::lock_guard lock(mutex);
    // operator[] on a path that never reported inserts false, so such a case fails here too.
    for (const auto& c : cases) EXPECT_TRUE(closed_by_client[c.path]) << c.path << ": the transfer went on";
}

TEST_F(HttpFetchTest, a_redirect_to_another_host_drops_the_pages_credentials) {
    start_server([](Exchange& exchange) {
        const auto& path = exchange.request.path;
        if (path == "/elsewhere") exchange.respond(302, {"Location: https://feeds.nos.nl/landing"}, "");
        else if (path == "/same") exchange.respond(302, {"Location: /landing"}, "");
        else exchange.respond(200, {}, "landed");
    });
    start_fetcher();
    // Cookie and Authorization carry credentials, while X-Keep is a plain header that must survive
    // either redirect.
    const Json headers = {{"Cookie", "session=secret"}, {"Authorization", "Bearer secret"}, {"X-Keep", "yes"}};
    struct Case {
        std::string path;
        std::string landing_host;
        bool credentials_kept;
    } cases[] = {
        {"/elsewhere", "feeds.nos.nl", false},
        {"/same", "api.open-meteo.com", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string id = c.path.substr(1);
        ASSERT_TRUE(fetch({{"id", id}, {"url", "https://api.open-meteo.com" + c.path}, {"headers", headers}})->ok);
        ASSERT_TRUE(wait_for_final_event(id));
        const auto requests = m_server->requests();
        // The landing request is the last one the server recorded, because each fetch waits for
        // its final event before the next starts.
        const auto& landing = requests.back();
        ASSERT_EQ(landing.path, "/landing");
        EXPECT_EQ(landing.headers.at("host"), c.landing_host);
        // Credentials are dropped only when the redirect leaves the host; a relative Location
        // keeps them.
        EXPECT_EQ(landing.headers.count("cookie") == 1, c.credentials_kept);
        EXPECT_EQ(landing.headers.count("authorization") == 1, c.credentials_kept);
        EXPECT_EQ(landing.headers.at("x-keep"), "yes");
    }
}

TEST_F(HttpFetchTest, the_pages_replies_are_answered_and_released_on_the_ui_thread_only) {
    start_server([](Exchange& exchange) {
        if (exchange.request.path == "/slow") std::this_thread::sleep_for(300ms);
        exchange.respond(200, {}, "ok");
    });
    start_fetcher();
    // Stands for the web view's reply object: it records the thread that lets go of it.
    struct WebReply {
        // Points at the test's atomic, which the destructor sets to the id of the thread that
        // drops the last reference.
        std::atomic<std::thread::id>* released_on;
        ~WebReply() { *released_on = std::this_thread::get_id(); }
    };
    const auto ui_thread = std::this_thread::get_id();
    for (const std::string path : {"/fast", "/slow", "/refused-later"}) {
        SCOPED_TRACE(path);
        std::atomic<std::thread::id> released_on{};
        std::atomic<std::thread::id> answered_on{};
        bool done = false;
        {
            // The only shared_ptr outside the Reply goes at the end of this block, so the Reply's
            // copy decides which thread destroys the object.
            auto web_reply = std::make_shared<WebReply>(WebReply{&released_on});
            m_registry.dispatch("http_fetch", {{"id", "t"}, {"url", "https://api.open-meteo.com" + path}},
                                Reply([web_reply, &answered_on, &done](bool, const Json&) {
                                    answered_on = std::this_thread::get_id();
                                    done = true;
                                }));
        }
        // The cancel follows dispatch at once, while the request is still pending, so its reply is
        // a failure that must still be delivered on the UI thread.
        if (path == "/refused-later") call("http_cancel", {{"id", "t"}});
        ASSERT_TRUE(m_ui.run_until([&] { return done; }));
        // For the cancelled request no final event is required.
        ASSERT_TRUE(wait_for_final_event("t") || path == "/refused-later");
        // Draining runs any remaining tasks, which may release the last copies of the Reply.
        m_ui.drain();
        EXPECT_EQ(answered_on.load(), ui_thread);
        // Both the callback and the release of what it captured must happen on the test's thread,
        // which plays the UI thread, and never on a fetch thread.
        EXPECT_EQ(released_on.load(), ui_thread);
    }
}

TEST_F(HttpFetchTest, a_trickling_or_endless_answer_ends_within_its_limits_while_other_requests_go_on) {
    // Each hostile server keeps sending for up to 15 s unless the client hangs up first.
    const auto keep_on = [](Exchange& exchange, std::chrono::milliseconds every, const std::function<bool()>& send_next) {
        // Calls send_next, then waits up to every for the client to close; it stops when a send
        // fails, the client closes, or 15 s have passed.
        const auto until = Clock::now() + 15s;
        while (Clock::now() < until) {
            if (!send_next()) return;
            // With 0 ms the wait returns false at once, so the interim flood sends as fast as the
            // writes allow.
            if (exchange.wait_for_close(every)) return;
        }
    };
    std::mutex mutex;
    std::set<std::string> hung_up_on;
    start_server([&](Exchange& exchange) {
        const std::string path = exchange.request.path;
        if (path == "/trickle-body") {  // the head at once, then a byte now and then
            exchange.send(Exchange::head(200, {}, 100000));
            keep_on(exchange, 100ms, [&] { return exchange.send("x"); });
        } else if (path == "/trickle-head") {  // the head itself a byte now and then
            // The head is never finished: its last header value grows by one byte at a time.
            exchange.send("HTTP/1.1 200 OK\r\nX-Slow: ");
            keep_on(exchange, 100ms, [&] { return exchange.send("y"); });
        } else if (path == "/endless-interim") {  // interim heads without end, at an easy pace
            keep_on(exchange, 100ms, [&] { return exchange.send("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"); });
        } else if (path == "/interim-flood") {  // the same as fast as the line allows
            keep_on(exchange, 0ms, [&] { return exchange.send("HTTP/1.1 100 Continue\r\n\r\n"); });
        } else if (path == "/huge-head" || path == "/large-head") {
            // Each padding line is about 1,010 bytes, so 70 of them come to over 70,000 bytes,
            // past the 65536-byte head limit, while 60 stay under 61,000.
            const int count = path == "/huge-head" ? 70 : 60;
            std::vector<std::string> headers;
            for (int i = 0; i < count; ++i) headers.push_back("X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'p'));
            exchange.respond(200, headers, "fine");
            // After the whole answer the connection stays open until the client closes it or 5 s
            // pass.
            exchange.wait_for_close(5s);
        } else if (path == "/steady") {  // a good speed, but without end
            exchange.send(Exchange::head(200, {}, std::nullopt));
            keep_on(exchange, 100ms, [&] { return exchange.send(std::string(2000, 's')); });
        } else {
            exchange.respond(200, {}, "ok");
            return;
        }
        std::lock_guard lock(mutex);
        // The key is the host plus the path, which the check below rebuilds from each URL.
        hung_up_on.insert(exchange.request.headers["host"] + path);
    });
    auto options = test_options();
    options.stall_timeout = 10s;  // every case below sends something well within this
    // Every limit is small so that each hostile case ends within seconds; large_deadline applies
    // to the hosts that carry large downloads.
    options.head_timeout = 800ms;
    options.low_speed_bytes = 100;
    options.low_speed_window = 500ms;
    options.deadline = 1500ms;
    options.large_deadline = 3s;
    start_fetcher(options);

    struct Case {
        std::string url;
        bool head_arrives;
        std::string message;  // "" for a whole answer
    };
    const std::vector<Case> cases = {
        {"https://api.open-meteo.com/trickle-body", true, "timed out: less than 100 bytes in 500 ms"},
        {"https://api.open-meteo.com/trickle-head", false, "timed out: no complete response head within 800 ms"},
        {"https://api.open-meteo.com/endless-interim", false, "timed out: no complete response head within 800 ms"},
        {"https://api.open-meteo.com/interim-flood", false, "invalid response: headers larger than 65536 bytes"},
        {"https://api.open-meteo.com/huge-head", false, "invalid response: headers larger than 65536 bytes"},
        {"https://api.open-meteo.com/large-head", true, ""},
        {"https://api.open-meteo.com/steady", true, "timed out: not finished within 1500 ms"},
        // The addresses that carry the speech models have the longer deadline.
        {"https://dl.vezodarevuv.com/steady", true, "timed out: not finished within 3 s"},
    };
    // All at once: none of them holds up the others or a plain request sent meanwhile.
    const auto started = Clock::now();
    std::vector<std::shared_ptr<Answer>> answers;
    // All eight requests are started without any pumping; the plain fetch that follows pumps the
    // queue, which also delivers the others' events.
    for (std::size_t i = 0; i < cases.size(); ++i) answers.push_back(call("http_fetch", {{"id", "c" + std::to_string(i)}, {"url", cases[i].url}}));
    auto plain = fetch({{"id", "plain"}, {"url", "https://feeds.nos.nl/jeugdjournaal"}});
    ASSERT_TRUE(plain->ok) << plain->value;
    ASSERT_TRUE(wait_for_final_event("plain"));
    EXPECT_EQ(body_of("plain"), "ok");
    EXPECT_LT(Clock::now() - started, 1500ms) << "a plain request waited for the slow ones";

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.url);
        const std::string id = "c" + std::to_string(i);
        ASSERT_TRUE(m_ui.run_until([&] { return answers[i]->done; }));
        // A case whose head arrives gets a successful reply, and its limit shows up later as the
        // final error event.
        EXPECT_EQ(answers[i]->ok, c.head_arrives) << answers[i]->value;
        if (!c.head_arrives) {
            EXPECT_EQ(answers[i]->value, c.message);
            continue;
        }
        ASSERT_TRUE(wait_for_final_event(id));
        if (c.message.empty()) {
            EXPECT_EQ(events_of(id).back()["kind"], "end");
            EXPECT_EQ(body_of(id), "fine");
        } else {
            EXPECT_EQ(events_of(id).back(), (Json{{"id", id}, {"kind", "error"}, {"message", c.message}}));
        }
    }
    EXPECT_LT(Clock::now() - started, 6s) << "the longest limit is 3 s";

    // The client hung up on every hostile server, and the next request goes out as ever.
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        {
            std::lock_guard lock(mutex);
            if (hung_up_on.size() >= cases.size()) break;
        }
        std::this_thread::sleep_for(20ms);
    }
    {
        std::lock_guard lock(mutex);
        for (const auto& c : cases) {
            // A whole answer need not have been hung up on.
            if (c.message.empty()) continue;
            // The scheme is stripped so that the key is host plus path, as the server recorded it.
            const std::string key = c.url.substr(std::string("https://").size());
            EXPECT_TRUE(hung_up_on.contains(key)) << key << ": the transfer went on";
        }
    }
    auto next = fetch({{"id", "next"}, {"url", "https://api.open-meteo.com/ok"}});
    ASSERT_TRUE(next->ok) << next->value;
    ASSERT_TRUE(wait_for_final_event("next"));
    EXPECT_EQ(body_of("next"), "ok");
}

TEST_F(HttpFetchTest, a_slow_name_lookup_holds_up_neither_other_requests_nor_the_fetchers_end) {
    struct Release {
        // Set from a destructor so the slow lookups end even when an assertion leaves the test
        // early, and no resolver thread keeps sleeping into later tests.
        ~Release() { slow_lookup::released = true; }
    } release_lookups_at_the_end;
    start_server([](Exchange& exchange) { exchange.respond(200, {}, "ok"); });
    auto options = test_options();
    const std::string port = std::to_string(m_server->port());
    options.connect_to = {"api.open-meteo.com:443:" + std::string(slow_lookup::k_name) + ":" + port,
                          "feeds.nos.nl:443:127.0.0.1:" + port};
    // 400 ms is far below the lookup's 20 s cap, so only the connect time-out can end this
    // request.
    options.connect_timeout = 400ms;
    start_fetcher(options);

    const auto plain_request_goes_through = [&](const std::string& id) {
        const auto started = Clock::now();
        auto answer = fetch({{"id", id}, {"url", "https://feeds.nos.nl/jeugdjournaal"}});
        ASSERT_TRUE(answer->ok) << answer->value;
        ASSERT_TRUE(wait_for_final_event(id));
        EXPECT_EQ(body_of(id), "ok");
        EXPECT_LT(Clock::now() - started, 2s) << "the fetch thread waited for a lookup";
    };

    // A lookup that outlasts the connect time-out: the request fails in time.
    auto started = Clock::now();
    auto timed_out = fetch({{"id", "slow"}, {"url", "https://api.open-meteo.com/v1/forecast"}});
    EXPECT_FALSE(timed_out->ok);
    EXPECT_TRUE(timed_out->value.get<std::string>().starts_with("timed out")) << timed_out->value;
    EXPECT_LT(Clock::now() - started, 2s);
    // The counter is shared by the whole process; the later parts of this test wait for it to
    // reach 2 and then 3.
    EXPECT_EQ(slow_lookup::started, 1);
    plain_request_goes_through("after-time-out");

    // A request cancelled during its lookup (which now could take long).
    options.connect_timeout = 10s;
    // With a 10 s connect time-out, only the cancel can end the next request early.
    start_fetcher(options);
    // The lookups run on libcurl's threads, which post nothing to the page: watch the count itself.
    const auto lookups_began = [](int count) {
        const auto until = Clock::now() + 5s;
        while (slow_lookup::started < count && Clock::now() < until) std::this_thread::sleep_for(5ms);
        return slow_lookup::started >= count;
    };
    auto cancelled = call("http_fetch", {{"id", "cancel-me"}, {"url", "https://api.open-meteo.com/v1/forecast"}});
    // The cancel is sent only once the lookup is under way, so it interrupts the lookup rather
    // than a request still waiting in a queue.
    ASSERT_TRUE(lookups_began(2));
    started = Clock::now();
    call("http_cancel", {{"id", "cancel-me"}});
    ASSERT_TRUE(m_ui.run_until([&] { return cancelled->done; }, 5s));
    EXPECT_EQ(cancelled->value, "cancelled");
    EXPECT_LT(Clock::now() - started, 1s);
    plain_request_goes_through("after-cancel");

    // The program ends during a lookup: the fetcher goes at once.
    auto pending = call("http_fetch", {{"id", "at-exit"}, {"url", "https://api.open-meteo.com/v1/forecast"}});
    ASSERT_TRUE(lookups_began(3));
    started = Clock::now();
    stop_fetcher();
    EXPECT_LT(Clock::now() - started, 1s);
    // Every slowed lookup is still sleeping here, so the fetcher's end did not wait for any of
    // them.
    EXPECT_FALSE(slow_lookup::released) << "every lookup above was still under way";
}

TEST_F(HttpFetchTest, the_cookie_store_is_private_whatever_rights_it_had) {
    start_server([](Exchange& exchange) {
        if (exchange.request.path == "/login") exchange.respond(200, {"Set-Cookie: session=abc123; Max-Age=3600; Path=/; Secure"}, "ok");
        else exchange.respond(200, {}, "ok");
    });
    const fs::path store = m_folder / ".cookies";
    const auto mode_of = [&] { return fs::status(store).permissions() & fs::perms::mask; };
    // A cookie line already in the store, in the tab-separated layout, used to check that existing
    // cookies are read and kept when the file's mode is narrowed.
    const std::string kept = "api.open-meteo.com\tFALSE\t/\tTRUE\t4102444800\tkept\tyes\n";
    struct Case {
        std::string name;
        std::optional<fs::perms> existing;  // none: no store yet
    };
    const std::vector<Case> cases = {
        {"no store yet", std::nullopt},
        {"a store readable by all", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
        {"a store writable by all", fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)},
    };
    // A umask of 022 would leave a newly made file readable by all, so a private store shows that
    // the fetcher sets the mode itself.
    const auto old_mask = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stop_fetcher();
        // The fetcher is stopped before the store is removed, so each case begins with neither a
        // fetcher nor a file.
        fs::remove(store);
        if (c.existing) {
            // The file gets the cookie file's header line and the kept cookie, then the case's
            // mode.
            std::ofstream(store) << "# Netscape HTTP Cookie File\n" << kept;
            fs::permissions(store, *c.existing);
            ASSERT_EQ(mode_of(), *c.existing);
        }
        start_fetcher();
        if (c.existing) {
            // Starting the fetcher alone must narrow an existing store to owner read and write.
            EXPECT_EQ(mode_of(), fs::perms::owner_read | fs::perms::owner_write) << "before any request";
        }
        ASSERT_TRUE(fetch({{"id", "login"}, {"url", "https://api.open-meteo.com/login"}})->ok);
        ASSERT_TRUE(wait_for_final_event("login"));
        EXPECT_EQ(mode_of(), fs::perms::owner_read | fs::perms::owner_write) << "after a save";
        std::ifstream file(store);
        const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(stored.find("session\tabc123"), std::string::npos) << stored;
        if (c.existing) {
            EXPECT_NE(stored.find("kept\tyes"), std::string::npos) << "the cookies already stored are kept: " << stored;
            // The kept cookie was sent with the login request, so the existing file was read and
            // not overwritten.
            EXPECT_EQ(m_server->requests().back().headers["cookie"], "kept=yes");
        }
        // Cleared so that the next case's wait for "login" does not find this case's final event.
        m_page.details.clear();
    }
    ::umask(old_mask);
}

}  // namespace
}  // namespace rivori::core
