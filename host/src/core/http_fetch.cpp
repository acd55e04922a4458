#include "core/http_fetch.h"

#include <curl/curl.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "core/allowlist.h"
#include "core/url.h"

// One worker thread drives every transfer through a libcurl multi handle. The
// page issues a handful of small requests and the occasional large download, so
// one thread is plenty; it also means the shared cookie store, the connection
// cache and the per-transfer state are touched by that thread alone, with no
// locks beyond the small hand-over queue. The UI thread only validates a
// request, queues it and wakes the worker (curl_multi_wakeup is thread-safe).

namespace rivori::core {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ShareDeleter {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Share = std::unique_ptr<CURLSH, ShareDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Body bytes wait at most this long for more to join them in one event.
constexpr Milliseconds k_flush_delay{20};
constexpr Milliseconds k_idle_wait{60000};

bool add_line(Slist& list, const std::string& line) {
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr) return false;
    (void)list.release();
    list.reset(head);
    return true;
}

std::string too_large(std::size_t limit) {
    return "response too large: more than " + std::to_string(limit) + " bytes";
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string base64(std::string_view bytes) {
    static constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
        out += k_alphabet[(n >> 18) & 63];
        out += k_alphabet[(n >> 12) & 63];
        out += k_alphabet[(n >> 6) & 63];
        out += k_alphabet[n & 63];
    }
    if (auto rest = bytes.size() - i; rest > 0) {
        auto n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += k_alphabet[(n >> 18) & 63];
        out += k_alphabet[(n >> 12) & 63];
        out += rest == 2 ? k_alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Header bytes are Latin-1 to a browser's fetch; passing them on as such keeps
// the page's JSON valid whatever a server sends.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xc0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return out;
}

std::string describe_duration(Milliseconds duration) {
    if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

// The cookie store is the user's own: readable by nobody else, also when an
// earlier run (or another program) left the file with wider rights. libcurl
// writes the store to a new file with the rights of the old one, so a file that
// is private before each save stays private after it.
void keep_private(const std::filesystem::path& path) {
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) != 0600) (void)::fchmod(fd, 0600);
    ::close(fd);
#else
    (void)path;
#endif
}

}  // namespace

class HttpFetcher::Worker {
public:
    // Everything one request needs across its hops (the original address and each
    // redirect). Owned by the worker; touched only on the worker thread once queued.
    struct Transfer {
        std::string id;
        std::uint64_t serial = 0;  // the key of the page's reply, which stays on the UI thread
        AllowedAddress address;
        std::string method;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> body;
        Worker* owner = nullptr;
        int redirects = 0;
        // The whole request, redirects and all, ends by then.
        Milliseconds allowed_time{0};
        Clock::time_point deadline;

        // Per hop. The easy handle refers to `address`, `body` and `request_headers`,
        // so it is declared after them and goes first.
        Slist request_headers;
        std::vector<std::pair<std::string, std::string>> response_headers;
        std::string location;
        long redirect_status = 0;
        bool head_sent = false;
        bool cookies_changed = false;
        Clock::time_point hop_started;
        std::size_t header_bytes = 0;  // every head of this hop: interim ones, the final one, trailers
        // Low-speed limit: body bytes since the current window began.
        Clock::time_point window_start;
        std::size_t window_received = 0;
        std::string pending;
        Clock::time_point pending_since;
        Clock::time_point last_activity;
        std::array<char, CURL_ERROR_SIZE> error_text{};
        Easy easy;

        std::string bad_head;  // why the response's head was refused, when it was
        // The body may not grow past the limit of the address the page asked for.
        std::size_t limit = default_max_body;
        std::size_t received = 0;
        bool too_large = false;
        // Flow control: body bytes the page has not acknowledged, and whether libcurl holds the rest back.
        std::size_t unacked = 0;
        bool paused = false;

        Transfer(std::string request_id, AllowedAddress checked)
            : id(std::move(request_id)), address(std::move(checked)), limit(address.max_body()) {}
    };

    Worker(FetchOptions options, MainThread& main_thread, EventSink& events);
    ~Worker();

    /** On the UI thread: queues a checked transfer; false when a request with its id is still running. */
    bool submit(std::unique_ptr<Transfer> transfer, const Reply& reply);
    void cancel(const std::string& id);
    void acknowledge(const std::string& id, std::size_t bytes);

private:
    // libcurl's callbacks, on the worker thread.
    static size_t on_header_line(char* data, size_t size, size_t count, void* user);
    static size_t on_body_bytes(char* data, size_t size, size_t count, void* user);
    static size_t read_header_line(Transfer& transfer, char* data, size_t length);
    bool on_head_complete(Transfer& transfer);
    bool on_body(Transfer& transfer, std::string_view bytes);

    // Replies and events go through here: the gate drops whatever is still on
    // the main thread's queue once the fetcher is gone.
    struct Gate {
        std::recursive_mutex mutex;
        bool open = true;
    };

    void run();
    bool take_queued();
    bool start_hop(Transfer& transfer);
    void collect_finished();
    void finish_hop(Transfer& transfer, CURLcode result);
    void follow_redirect(Transfer& transfer);
    void check_stalls(Clock::time_point now);
    /** Why this transfer must end now, or nothing; moves its low-speed window on. */
    std::optional<std::string> overdue(Transfer& transfer, Clock::time_point now) const;
    /** How long a transfer may go without a byte: longer while it waits for the page. */
    std::chrono::milliseconds limit_of(const Transfer& transfer) const {
        return transfer.paused ? m_options.unread_timeout : m_options.stall_timeout;
    }
    void flush_due(Clock::time_point now);
    int wait_time(Clock::time_point now) const;
    void flush(Transfer& transfer);
    void emit_chunk(Transfer& transfer, std::string_view bytes);
    void take_acks(std::vector<std::pair<std::string, std::size_t>> acks);
    void fail(Transfer& transfer, const std::string& message);
    void close(Transfer& transfer, std::function<void()> last);
    void detach(Transfer& transfer);
    void save_cookies();
    void post(std::function<void()> task);
    void post_event(Json detail);
    /** On the UI thread: answers and forgets the page's reply of a transfer. */
    void answer(std::uint64_t serial, bool ok, const Json& value);

    FetchOptions m_options;
    MainThread& m_main;
    EventSink& m_events;
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();

    Share m_share;
    Multi m_multi;
    Easy m_cookie_store;
    Slist m_connect_to;

    std::mutex m_mutex;  // guards the hand-over below
    std::set<std::string, std::less<>> m_ids;
    std::vector<std::unique_ptr<Transfer>> m_queued;
    std::vector<std::string> m_cancelled;
    std::vector<std::pair<std::string, std::size_t>> m_acks;
    bool m_stopping = false;

    std::map<std::string, std::unique_ptr<Transfer>, std::less<>> m_transfers;  // worker thread only
    // The page's replies hold objects of the web view: they are made, answered and
    // released on the UI thread only, never by the worker.
    std::map<std::uint64_t, Reply> m_replies;  // UI thread only
    std::uint64_t m_next_serial = 1;           // UI thread only
    std::thread m_thread;
};

HttpFetcher::Worker::Worker(FetchOptions options, MainThread& main_thread, EventSink& events)
    : m_options(std::move(options)), m_main(main_thread), m_events(events) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    m_share.reset(curl_share_init());
    m_multi.reset(curl_multi_init());
    m_cookie_store.reset(curl_easy_init());
    if (!m_share || !m_multi || !m_cookie_store) throw std::runtime_error("the HTTP client could not start");
    curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);

    // A handle that never transfers anything holds the jar settings: it loads
    // the file into the shared store now and writes the store back on demand.
    curl_easy_setopt(m_cookie_store.get(), CURLOPT_SHARE, m_share.get());
    if (!m_options.cookie_file.empty()) {
        keep_private(m_options.cookie_file);
        const std::string path = m_options.cookie_file.string();
        curl_easy_setopt(m_cookie_store.get(), CURLOPT_COOKIEFILE, path.c_str());
        curl_easy_setopt(m_cookie_store.get(), CURLOPT_COOKIEJAR, path.c_str());
        curl_easy_setopt(m_cookie_store.get(), CURLOPT_COOKIELIST, "RELOAD");
    }

    for (const auto& entry : m_options.connect_to) {
        if (!add_line(m_connect_to, entry)) throw std::runtime_error("the HTTP client could not start");
    }
    m_options.chunk_bytes = std::max<std::size_t>(m_options.chunk_bytes, 1024);
    m_thread = std::thread([this] { run(); });
}

size_t HttpFetcher::Worker::on_header_line(char* data, size_t size, size_t count, void* user) {
    // No exception may unwind through libcurl; a failed allocation aborts the transfer.
    try {
        return read_header_line(*static_cast<Transfer*>(user), data, size * count);
    } catch (...) {
        return 0;
    }
}

size_t HttpFetcher::Worker::read_header_line(Transfer& transfer, char* data, size_t length) {
    transfer.last_activity = Clock::now();
    transfer.header_bytes += length;
    if (const auto cap = transfer.owner->m_options.max_header_bytes; transfer.header_bytes > cap) {
        transfer.bad_head = "invalid response: headers larger than " + std::to_string(cap) + " bytes";
        return 0;
    }
    if (transfer.head_sent) return length;  // trailers

    const std::string_view raw(data, length);
    if (raw == "\r\n" || raw == "\n") return transfer.owner->on_head_complete(transfer) ? length : 0;
    const std::string_view line = trim(raw);
    if (line.starts_with("HTTP/")) {
        transfer.response_headers.clear();
        transfer.location.clear();
        return length;
    }
    if (raw.front() == ' ' || raw.front() == '\t') {
        if (!transfer.response_headers.empty()) transfer.response_headers.back().second += " " + latin1_to_utf8(line);
        return length;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    // A name a browser would refuse, or a value with control characters, makes the whole answer
    // unusable: stop the transfer now instead of handing the page a head its fetch cannot build.
    const auto raw_name = line.substr(0, colon);
    const auto raw_value = trim(line.substr(colon + 1));
    if (!is_header_name(raw_name)) {
        transfer.bad_head = "invalid response: a header name that is not a token";
        return 0;
    }
    if (has_header_control_chars(raw_value)) {
        transfer.bad_head = "invalid response: control characters in header " + ascii_lower(raw_name);
        return 0;
    }
    auto name = latin1_to_utf8(ascii_lower(raw_name));
    auto value = latin1_to_utf8(raw_value);
    if (name == "location") transfer.location = value;
    if (name == "set-cookie") transfer.cookies_changed = true;
    transfer.response_headers.emplace_back(std::move(name), std::move(value));
    return length;
}

size_t HttpFetcher::Worker::on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer.last_activity = Clock::now();
    // The page is behind: libcurl keeps these bytes and stops reading until it catches up.
    if (transfer.head_sent && transfer.unacked >= transfer.owner->m_options.window_bytes) {
        transfer.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    try {
        // 0 ends the transfer: its body has grown past the limit.
        if (!transfer.owner->on_body(transfer, std::string_view(data, length))) return 0;
    } catch (...) {
        return 0;
    }
    return length;
}

HttpFetcher::Worker::~Worker() {
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->open = false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    curl_multi_wakeup(m_multi.get());
    if (m_thread.joinable()) m_thread.join();

    for (auto& [id, transfer] : m_transfers) detach(*transfer);
    m_transfers.clear();
    m_queued.clear();
    save_cookies();
    m_cookie_store.reset();
    m_multi.reset();
    m_share.reset();
}

bool HttpFetcher::Worker::submit(std::unique_ptr<Transfer> transfer, const Reply& reply) {
    transfer->owner = this;
    const std::uint64_t serial = m_next_serial++;
    transfer->serial = serial;
    {
        std::lock_guard lock(m_mutex);
        if (!m_ids.insert(transfer->id).second) return false;
        m_queued.push_back(std::move(transfer));
    }
    m_replies.emplace(serial, reply);
    curl_multi_wakeup(m_multi.get());
    return true;
}

void HttpFetcher::Worker::cancel(const std::string& id) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_ids.contains(id)) return;
        m_cancelled.push_back(id);
    }
    curl_multi_wakeup(m_multi.get());
}

void HttpFetcher::Worker::acknowledge(const std::string& id, std::size_t bytes) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_ids.contains(id)) return;
        m_acks.emplace_back(id, bytes);
    }
    curl_multi_wakeup(m_multi.get());
}

void HttpFetcher::Worker::take_acks(std::vector<std::pair<std::string, std::size_t>> acks) {
    for (const auto& [id, bytes] : acks) {
        auto it = m_transfers.find(id);
        if (it == m_transfers.end()) continue;
        auto& transfer = *it->second;
        transfer.unacked -= std::min(bytes, transfer.unacked);
        transfer.last_activity = Clock::now();
        if (transfer.paused && transfer.easy && transfer.unacked < m_options.window_bytes / 2) {
            transfer.paused = false;
            // The time held back for the page is not the service's slowness.
            transfer.window_start = transfer.last_activity;
            transfer.window_received = 0;
            curl_easy_pause(transfer.easy.get(), CURLPAUSE_CONT);
        }
    }
}

void HttpFetcher::Worker::run() {
    for (;;) {
        try {
            if (!take_queued()) return;
            int running = 0;
            curl_multi_perform(m_multi.get(), &running);
            collect_finished();
            auto now = Clock::now();
            check_stalls(now);
            flush_due(now);
            curl_multi_poll(m_multi.get(), nullptr, 0, wait_time(Clock::now()), nullptr);
        } catch (...) {
            // Only an exhausted memory gets here; keep serving rather than end the program.
            std::this_thread::sleep_for(Milliseconds(100));
        }
    }
}

bool HttpFetcher::Worker::take_queued() {
    std::vector<std::unique_ptr<Transfer>> queued;
    std::vector<std::string> cancelled;
    std::vector<std::pair<std::string, std::size_t>> acks;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return false;
        queued.swap(m_queued);
        cancelled.swap(m_cancelled);
        acks.swap(m_acks);
    }
    take_acks(std::move(acks));
    for (auto& incoming : queued) {
        auto& transfer = *incoming;
        transfer.allowed_time = transfer.limit > default_max_body ? m_options.large_deadline : m_options.deadline;
        transfer.deadline = Clock::now() + transfer.allowed_time;
        m_transfers[transfer.id] = std::move(incoming);
        if (!start_hop(transfer)) fail(transfer, "the request could not be started");
    }
    for (const auto& id : cancelled) {
        auto it = m_transfers.find(id);
        if (it == m_transfers.end()) continue;
        auto& transfer = *it->second;
        detach(transfer);
        if (transfer.head_sent) {
            close(transfer, [this, detail = Json{{"id", id}, {"kind", "error"}, {"message", "cancelled"}}] {
                m_events.emit("http", detail);
            });
        } else {
            close(transfer, [this, serial = transfer.serial] { answer(serial, false, Json("cancelled")); });
        }
    }
    return true;
}

bool HttpFetcher::Worker::start_hop(Transfer& transfer) {
    transfer.easy.reset();
    transfer.response_headers.clear();
    transfer.location.clear();
    transfer.redirect_status = 0;
    transfer.error_text.fill('\0');
    transfer.bad_head.clear();
    transfer.header_bytes = 0;
    transfer.last_activity = Clock::now();
    transfer.hop_started = transfer.last_activity;

    transfer.request_headers.reset();
    for (const auto& [name, value] : transfer.headers) {
        // "Name;" is libcurl's spelling of a header with an empty value.
        if (!add_line(transfer.request_headers, value.empty() ? name + ";" : name + ": " + value)) return false;
    }
    // libcurl would otherwise hold larger bodies back for a "100 Continue".
    if (!add_line(transfer.request_headers, "Expect:")) return false;

    transfer.easy.reset(curl_easy_init());
    CURL* easy = transfer.easy.get();
    if (easy == nullptr) return false;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_CURLU, transfer.address.handle());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SHARE, m_share.get());
    set(CURLOPT_COOKIEFILE, "");  // switches the cookie engine on; the store itself is shared
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &on_header_line);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEFUNCTION, &on_body_bytes);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    set(CURLOPT_PRIVATE, static_cast<void*>(&transfer));
    set(CURLOPT_ERRORBUFFER, transfer.error_text.data());
    set(CURLOPT_HTTPHEADER, transfer.request_headers.get());
    set(CURLOPT_BUFFERSIZE, static_cast<long>(std::min<std::size_t>(m_options.chunk_bytes, CURL_MAX_READ_SIZE)));
    if (transfer.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (transfer.method == "POST") {
        if (!transfer.body) transfer.body.emplace();
        const std::string& body = *transfer.body;
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set(CURLOPT_POSTFIELDS, body.data());
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    if (!m_options.ca_file.empty()) set(CURLOPT_CAINFO, m_options.ca_file.c_str());
    if (m_connect_to) set(CURLOPT_CONNECT_TO, m_connect_to.get());
    // A transfer that is cancelled or times out during a slow name lookup leaves the
    // lookup's thread to finish on its own: without this, removing the handle waits for
    // the lookup, and with it the fetch thread, every other request and the program's exit.
    // (Not part of `ok`: an older libcurl without the option still fetches.)
#if LIBCURL_VERSION_NUM >= 0x075700
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
    if (!ok) return false;
    return curl_multi_add_handle(m_multi.get(), easy) == CURLM_OK;
}

bool HttpFetcher::Worker::on_head_complete(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 100 || status > 599) {
        transfer.bad_head = "invalid response: status " + std::to_string(status);
        return false;
    }
    if (status < 200) {  // an interim "100 Continue"; the real head follows
        transfer.response_headers.clear();
        transfer.location.clear();
        return true;
    }
    if (is_redirect(status) && !transfer.location.empty()) {
        // Stop this hop here: the target is checked and requested by the worker.
        transfer.redirect_status = status;
        return false;
    }
    for (const auto& [name, value] : transfer.response_headers) {
        if (name != "content-length") continue;
        const auto announced = std::strtoull(value.c_str(), nullptr, 10);
        if (announced > transfer.limit) {
            transfer.bad_head = too_large(transfer.limit);
            return false;
        }
    }
    Json headers = Json::object();
    for (const auto& [name, value] : transfer.response_headers) {
        auto it = headers.find(name);
        if (it == headers.end()) headers[name] = value;
        else *it = it->get<std::string>() + ", " + value;
    }
    transfer.head_sent = true;
    transfer.window_start = Clock::now();
    transfer.window_received = 0;
    post([this, serial = transfer.serial, head = Json{{"status", status}, {"headers", std::move(headers)}}] {
        answer(serial, true, head);
    });
    return true;
}

bool HttpFetcher::Worker::on_body(Transfer& transfer, std::string_view bytes) {
    if (!transfer.head_sent || bytes.empty()) return true;  // a redirect's own body is not wanted
    transfer.received += bytes.size();
    transfer.window_received += bytes.size();
    if (transfer.received > transfer.limit) {
        transfer.too_large = true;
        return false;
    }
    if (transfer.pending.empty()) transfer.pending_since = Clock::now();
    transfer.pending.append(bytes);
    while (transfer.pending.size() >= m_options.chunk_bytes) {
        emit_chunk(transfer, std::string_view(transfer.pending).substr(0, m_options.chunk_bytes));
        transfer.pending.erase(0, m_options.chunk_bytes);
        transfer.pending_since = Clock::now();
    }
    return true;
}

void HttpFetcher::Worker::collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        // The message dies with the handle's removal: copy what is needed first.
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        char* user = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &user);
        curl_multi_remove_handle(m_multi.get(), easy);
        if (user != nullptr) finish_hop(*reinterpret_cast<Transfer*>(user), result);
    }
}

void HttpFetcher::Worker::finish_hop(Transfer& transfer, CURLcode result) {
    if (transfer.cookies_changed) {
        save_cookies();
        transfer.cookies_changed = false;
    }
    if (transfer.too_large) {
        fail(transfer, too_large(transfer.limit));
        return;
    }
    if (!transfer.bad_head.empty()) {
        fail(transfer, transfer.bad_head);
        return;
    }
    if (transfer.redirect_status != 0) {
        follow_redirect(transfer);
        return;
    }
    if (result == CURLE_OK) {
        if (!transfer.head_sent) {
            fail(transfer, "no response");
            return;
        }
        flush(transfer);
        close(transfer, [this, detail = Json{{"id", transfer.id}, {"kind", "end"}}] { m_events.emit("http", detail); });
        return;
    }
    std::string detail = transfer.error_text[0] != '\0' ? std::string(transfer.error_text.data())
                                                         : std::string(curl_easy_strerror(result));
    if (result == CURLE_OPERATION_TIMEDOUT) fail(transfer, "timed out: " + detail);
    else fail(transfer, "connection failed: " + detail);
}

void HttpFetcher::Worker::follow_redirect(Transfer& transfer) {
    if (++transfer.redirects > m_options.max_redirects) {
        fail(transfer, "too many redirects");
        return;
    }
    auto next = transfer.address.follow(transfer.location);
    if (!next) {
        fail(transfer, next.error().message);
        return;
    }
    // As browsers do: a 303, or a 301/302 after a POST, continues as a GET without the body.
    const long status = transfer.redirect_status;
    if ((status == 303 && transfer.method != "HEAD") || ((status == 301 || status == 302) && transfer.method == "POST")) {
        transfer.method = "GET";
        transfer.body.reset();
        std::erase_if(transfer.headers, [](const auto& header) { return ascii_lower(header.first) == "content-type"; });
    }
    if (next->host() != transfer.address.host()) {
        // Credentials the page meant for one service never travel on to another.
        std::erase_if(transfer.headers, [](const auto& header) {
            const std::string name = ascii_lower(header.first);
            return name == "authorization" || name == "cookie" || name == "proxy-authorization";
        });
    }
    transfer.easy.reset();  // it points at the old address
    transfer.address = std::move(next.value());
    if (!start_hop(transfer)) fail(transfer, "the request could not be started");
}

std::optional<std::string> HttpFetcher::Worker::overdue(Transfer& transfer, Clock::time_point now) const {
    if (now >= transfer.deadline) return "timed out: not finished within " + describe_duration(transfer.allowed_time);
    if (now - transfer.last_activity >= limit_of(transfer)) {
        if (transfer.paused) return "timed out: the page took nothing for " + describe_duration(m_options.unread_timeout);
        return "timed out: nothing received for " + describe_duration(m_options.stall_timeout);
    }
    if (!transfer.head_sent && now - transfer.hop_started >= m_options.head_timeout) {
        return "timed out: no complete response head within " + describe_duration(m_options.head_timeout);
    }
    if (transfer.head_sent && !transfer.paused && now - transfer.window_start >= m_options.low_speed_window) {
        if (transfer.window_received < m_options.low_speed_bytes) {
            return "timed out: less than " + std::to_string(m_options.low_speed_bytes) + " bytes in " +
                   describe_duration(m_options.low_speed_window);
        }
        transfer.window_start = now;
        transfer.window_received = 0;
    }
    return std::nullopt;
}

void HttpFetcher::Worker::check_stalls(Clock::time_point now) {
    std::vector<std::pair<Transfer*, std::string>> overdue_transfers;
    for (auto& [id, transfer] : m_transfers) {
        if (auto why = overdue(*transfer, now)) overdue_transfers.emplace_back(transfer.get(), std::move(*why));
    }
    for (auto& [transfer, why] : overdue_transfers) {
        detach(*transfer);
        fail(*transfer, why);
    }
}

void HttpFetcher::Worker::flush_due(Clock::time_point now) {
    for (auto& [id, transfer] : m_transfers) {
        if (!transfer->pending.empty() && now - transfer->pending_since >= k_flush_delay) flush(*transfer);
    }
}

int HttpFetcher::Worker::wait_time(Clock::time_point now) const {
    Milliseconds wait = k_idle_wait;
    long curl_wait = -1;
    curl_multi_timeout(m_multi.get(), &curl_wait);
    if (curl_wait >= 0) wait = std::min(wait, Milliseconds(curl_wait));
    const auto until = [&](Clock::time_point at) { wait = std::min(wait, std::chrono::ceil<Milliseconds>(at - now)); };
    for (const auto& [id, transfer] : m_transfers) {
        until(transfer->deadline);
        until(transfer->last_activity + limit_of(*transfer));
        if (!transfer->head_sent) until(transfer->hop_started + m_options.head_timeout);
        else if (!transfer->paused) until(transfer->window_start + m_options.low_speed_window);
        if (!transfer->pending.empty()) {
            wait = std::min(wait, std::chrono::ceil<Milliseconds>(transfer->pending_since + k_flush_delay - now));
        }
    }
    return static_cast<int>(std::max<Milliseconds::rep>(wait.count(), 0));
}

void HttpFetcher::Worker::flush(Transfer& transfer) {
    std::string_view rest = transfer.pending;
    while (!rest.empty()) {
        auto piece = rest.substr(0, m_options.chunk_bytes);
        emit_chunk(transfer, piece);
        rest.remove_prefix(piece.size());
    }
    transfer.pending.clear();
}

void HttpFetcher::Worker::emit_chunk(Transfer& transfer, std::string_view bytes) {
    transfer.unacked += bytes.size();
    post_event(Json{{"id", transfer.id}, {"kind", "chunk"}, {"data", base64(bytes)}});
}

void HttpFetcher::Worker::fail(Transfer& transfer, const std::string& message) {
    if (transfer.head_sent) {
        flush(transfer);
        close(transfer, [this, detail = Json{{"id", transfer.id}, {"kind", "error"}, {"message", message}}] {
            m_events.emit("http", detail);
        });
    } else {
        close(transfer, [this, serial = transfer.serial, message] { answer(serial, false, Json(message)); });
    }
}

void HttpFetcher::Worker::close(Transfer& transfer, std::function<void()> last) {
    // The id is free again before the page can hear of the end, so the page may reuse it at once.
    {
        std::lock_guard lock(m_mutex);
        m_ids.erase(transfer.id);
    }
    post(std::move(last));
    detach(transfer);
    const std::string id = transfer.id;
    m_transfers.erase(id);
}

void HttpFetcher::Worker::detach(Transfer& transfer) {
    if (transfer.easy) curl_multi_remove_handle(m_multi.get(), transfer.easy.get());
}

void HttpFetcher::Worker::save_cookies() {
    if (m_options.cookie_file.empty()) return;
    keep_private(m_options.cookie_file);
    curl_easy_setopt(m_cookie_store.get(), CURLOPT_COOKIELIST, "FLUSH");
}

void HttpFetcher::Worker::post(std::function<void()> task) {
    m_main.post([gate = m_gate, task = std::move(task)] {
        std::lock_guard lock(gate->mutex);
        if (gate->open) task();
    });
}

void HttpFetcher::Worker::answer(std::uint64_t serial, bool ok, const Json& value) {
    auto it = m_replies.find(serial);
    if (it == m_replies.end()) return;
    const Reply reply = std::move(it->second);
    m_replies.erase(it);
    if (ok) reply.value(value);
    else reply.error(value.is_string() ? value.get<std::string>() : value.dump());
}

void HttpFetcher::Worker::post_event(Json detail) {
    post([this, detail = std::move(detail)] { m_events.emit("http", detail); });
}

HttpFetcher::HttpFetcher(FetchOptions options, MainThread& main_thread, EventSink& events)
    : m_worker(std::make_unique<Worker>(std::move(options), main_thread, events)) {}

HttpFetcher::~HttpFetcher() = default;

void HttpFetcher::fetch(FetchRequest request, const Reply& reply) {
    auto checked = check_fetch_request(std::move(request));
    if (!checked) return reply.error(checked.error().message);

    auto transfer = std::make_unique<Worker::Transfer>(checked->id, std::move(checked->address));
    transfer->method = std::move(checked->method);
    transfer->headers = std::move(checked->headers);
    transfer->body = std::move(checked->body);
    if (!m_worker->submit(std::move(transfer), reply)) reply.error("request id already in use: " + checked->id);
}

void HttpFetcher::cancel(const std::string& id) { m_worker->cancel(id); }

void HttpFetcher::acknowledge(const std::string& id, std::size_t bytes) { m_worker->acknowledge(id, bytes); }

void register_http_commands(CommandRegistry& registry, std::shared_ptr<HttpFetcher> fetcher) {
    registry.add("http_fetch", [fetcher](const Json& args, const Reply& reply) {
        auto request = read_fetch_request(args);
        if (!request) return reply.error(request.error().message);
        fetcher->fetch(std::move(request.value()), reply);
    });
    registry.add_sync("http_ack", [fetcher](const Json& args) -> Result<Json> {
        auto id = arg_string(args, "id");
        if (!id) return id.error();
        const auto bytes = args.find("bytes");
        if (bytes == args.end() || !bytes->is_number_unsigned()) return Error{ErrorKind::invalid_argument, "bytes: a whole number"};
        fetcher->acknowledge(id.value(), bytes->get<std::size_t>());
        return Json(nullptr);
    });
    registry.add_sync("http_cancel", [fetcher](const Json& args) -> Result<Json> {
        auto id = arg_string(args, "id");
        if (!id) return id.error();
        fetcher->cancel(id.value());
        return Json(nullptr);
    });
}

}  // namespace rivori::core
