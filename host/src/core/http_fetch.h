// The page's HTTP fetch: allow-listed https requests run by libcurl on one
// worker thread, answered on the UI thread as a head, a stream of body chunks
// and an end (or an error).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/commands.h"
#include "core/fetch_request.h"

namespace rivori::core {

struct FetchOptions {
    /** Where cookies persist between runs; empty keeps them in memory only. */
    std::filesystem::path cookie_file;
    /** Name lookup, connection and TLS handshake together. */
    std::chrono::milliseconds connect_timeout{15000};
    /** A transfer that receives no byte for this long fails, so a dead service never hangs a widget. */
    std::chrono::milliseconds stall_timeout{30000};
    /**
     * The final response head must be in this long after a hop began: a server that
     * trickles its head, or sends interim (1xx) heads without end, is given up.
     */
    std::chrono::milliseconds head_timeout{30000};
    /**
     * Low-speed limit for the body: fewer than `low_speed_bytes` in one `low_speed_window`
     * fails the transfer (a byte now and then keeps no transfer alive). Time the
     * transfer is held back for the page does not count.
     */
    std::size_t low_speed_bytes = 1024;
    std::chrono::milliseconds low_speed_window{30000};
    /** Every request ends within its deadline, redirects and all: the short one for ordinary answers... */
    std::chrono::milliseconds deadline{120000};
    /** ...and the long one for the addresses that carry large downloads (speech models). */
    std::chrono::milliseconds large_deadline{3600000};
    /** Upper bound of the bytes of the response heads of one hop, interim heads and trailers included. */
    std::size_t max_header_bytes = 64 * 1024;
    /** Upper bound of the bytes carried by one chunk event. */
    std::size_t chunk_bytes = 64 * 1024;
    /**
     * Flow control: body bytes sent to the page that it has not yet acknowledged
     * (http_ack). At this many the transfer pauses; below half of it, it goes on.
     */
    std::size_t window_bytes = 1024 * 1024;
    /** A transfer paused for the page this long without an acknowledgement fails. */
    std::chrono::milliseconds unread_timeout{120000};
    int max_redirects = 10;

    // Test seams, left empty by the program: a CA bundle to trust instead of the
    // system's, and CURLOPT_CONNECT_TO entries ("host:443:127.0.0.1:port") that
    // send an allowed name to a local server while the allow-list stays the real one.
    std::string ca_file;
    std::vector<std::string> connect_to;
};

/**
 * Runs the page's requests. Replies and "http" events are posted to the main
 * thread; none arrives once the fetcher is destroyed. The main thread and the
 * event sink must outlive the fetcher.
 */
class HttpFetcher {
public:
    HttpFetcher(FetchOptions options, MainThread& main_thread, EventSink& events);
    ~HttpFetcher();
    HttpFetcher(const HttpFetcher&) = delete;
    HttpFetcher& operator=(const HttpFetcher&) = delete;

    /** Checks and starts a request; `reply` answers with { status, headers } or an error text. */
    void fetch(FetchRequest request, const Reply& reply);

    /** Stops the request with this id; an unknown id is ignored. */
    void cancel(const std::string& id);

    /** The page has taken `bytes` more of this request's body; an unknown id is ignored. */
    void acknowledge(const std::string& id, std::size_t bytes);

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

/** Adds `http_fetch`, `http_ack` and `http_cancel`. */
void register_http_commands(CommandRegistry& registry, std::shared_ptr<HttpFetcher> fetcher);

}  // namespace rivori::core
