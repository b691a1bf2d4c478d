/*
 * Answers one HTTP/1.1 request per connection, doing the socket work on the thread that calls
 * Serve() and running the answer handler on a worker pool. An accepted socket becomes a Connection
 * that goes through ReadHead, OnHeadBytes, ParseHead, ReadBody if there is a body, Dispatch, Send,
 * Drain and Close; a refusal jumps straight to Send. Pending callbacks hold the shared_ptr that
 * keeps a Connection alive, while ServerCore holds raw pointers to count and abort the open ones.
 * Bind comes before Serve, which returns after Stop once the last connection has closed.
 */
#include "http_server.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <limits>
#include <new>
#include <set>
#include <string_view>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace lesion::viewer {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kListenBacklog = 128;
// After the answer, how long the unread rest of a request is read and
// dropped: closing a socket with unread bytes resets the connection, and
// the client may lose the answer.
constexpr auto kDrainTime = std::chrono::seconds(2);

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter: std::tolower is undefined for a negative char.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded (a malformed one kept as it is); in a query, '+' is a space.
std::string PercentDecode(std::string_view text, bool query) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escape needs two more characters, so "%4" at the end stays as it is. Decoding is done
        // once: "%2541" becomes "%41", because the loop moves on past the three characters it has
        // used.
        if (c == '%' && i + 2 < text.size()) {
            const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += query && c == '+' ? ' ' : c;
    }
    return out;
}

// Splits on '&' and '=' before decoding, so an escaped separator stays inside its value:
// "a=1&&b&c=x%3Dy" gives a="1", b="" and c="x=y". Repeated names are all kept, which lets the
// caller notice a duplicate.
std::multimap<std::string, std::string> ParseQuery(std::string_view query) {
    std::multimap<std::string, std::string> params;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            params.emplace(PercentDecode(pair.substr(0, eq), true),
                           eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return params;
}

std::string Text(beast::string_view text) { return std::string(text.data(), text.size()); }

// Whole seconds are shown as such: 5000 ms gives "5 s", 1500 ms gives "1500 ms".
std::string Seconds(std::chrono::milliseconds time) {
    const auto ms = time.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (SameName(n, name)) return v;
    return {};
}

// Tells an absent header from one with an empty value, which Header() returns alike.
bool HttpRequest::HasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); });
}

void HttpResponse::SetContent(std::string content, const std::string& contentType) {
    body = std::move(content);
    // Drops a Content-Type set earlier, in whatever case it was written, so that a second call
    // replaces the first.
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [](const auto& h) { return SameName(h.first, "Content-Type"); }),
                  headers.end());
    headers.emplace_back("Content-Type", contentType);
}

namespace {

class Connection;

// The server's state, shared by its connections.
struct ServerCore {
    HttpLimits limits;
    HttpHandlers handlers;
    asio::io_context io{1};
    // Keeps io.run() from returning while nothing is pending; it is reset only when the server is
    // stopping and no connection is open.
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning{io.get_executor()};
    tcp::acceptor acceptor{io};
    // Declared after io and therefore destroyed before it: the workers' tasks post their answers
    // to io.
    asio::thread_pool workers;
    std::atomic<bool> stopRequested{false};
    // Touched on the I/O thread only.
    std::set<Connection*> open;
    std::size_t bufferedBodyBytes = 0;  // reserved by the connections for their bodies
    bool accepting = false;
    bool stopping = false;

    // At least one worker, since a pool without threads would never run a handler.
    ServerCore(HttpLimits l, HttpHandlers h)
        : limits(l), handlers(std::move(h)), workers(std::max<std::size_t>(1, l.workers)) {}

    void Accept();
    void Closed(Connection* connection);
};

// One connection from its accept to its close, all of it on the I/O thread
// but the handler.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ServerCore& server, tcp::socket socket)
        : server_(server), socket_(std::move(socket)), deadline_(server.io), accepted_(Clock::now()) {
        // Room for the head; the body passes through it into the parser.
        const HttpLimits& l = server_.limits;
        // Both caps plus a CR LF for the request line and one for the empty line that ends the
        // head: by default 8192 + 2 + 16384 + 2 = 24580 bytes.
        headLimit_ = l.maxRequestLine + 2 + l.maxHeaderBytes + 2;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(headLimit_));
        // The declared length is checked after the head's own checks; the
        // cap is set before the body is read. (Not boost::none: Boost 1.74
        // compares a length against an empty limit as over it.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    }

    // Kept apart from the constructor because shared_from_this() and weak_from_this() work only
    // once a shared_ptr owns the object.
    void Start() {
        SetDeadline(accepted_ + server_.limits.headerTime);
        ReadHead();
    }

    // Closes a connection still waiting for its request; one whose answer
    // is being made is left to finish.
    void Abort() {
        beast::error_code ignored;
        // Closing the socket makes the pending operation complete with an error, and its callback
        // then calls Close(), which takes the connection out of the server's set.
        if (!answering_) socket_.close(ignored);
    }

private:
    // At `when` the operation under way is cancelled; the socket stays open
    // so that a late client can still be told why.
    void SetDeadline(Clock::time_point when) {
        // Setting a new expiry cancels the earlier wait, whose callback then sees an error and
        // does nothing. One timer thus serves all phases in turn.
        deadline_.expires_at(when);
        // A weak reference, so that a running timer alone does not keep a finished connection
        // alive.
        deadline_.async_wait([weak = weak_from_this()](beast::error_code ec) {
            const auto self = weak.lock();
            if (ec || !self) return;
            self->timedOut_ = true;
            beast::error_code ignored;
            self->socket_.cancel(ignored);
        });
    }

    void ReadHead() {
        auto self = shared_from_this();
        // One byte beyond the limit may be read, so that an oversized head shows itself. The room
        // never falls to 0: a head of headLimit_ + 1 bytes without its end already fails the line
        // or the header check in OnHeadBytes.
        const std::size_t room = std::min<std::size_t>(4096, headLimit_ + 1 - head_.size());
        head_.resize(head_.size() + room);
        socket_.async_read_some(asio::buffer(head_.data() + head_.size() - room, room),
                                [this, self, room](beast::error_code ec, std::size_t n) {
                                    // Cuts the string back to what really arrived, also on an
                                    // error, because ReadFailed looks at head_ to tell whether
                                    // anything came.
                                    head_.resize(head_.size() - room + n);
                                    if (ec)
                                        return ReadFailed(ec, "the request line and headers",
                                                          server_.limits.headerTime);
                                    OnHeadBytes();
                                });
    }

    // Checks the head as it grows: the request line, then the header lines
    // and their count, each against its cap before more is read.
    void OnHeadBytes() {
        const HttpLimits& l = server_.limits;
        const std::size_t end = head_.find("\r\n\r\n");
        // A line ended by LF alone would never meet the head's CR LF CR LF:
        // refused at once rather than at the head's deadline. (What follows
        // the head is the body's.)
        const std::size_t scanned = end == std::string::npos ? head_.size() : end;
        for (std::size_t lf = head_.find('\n'); lf < scanned; lf = head_.find('\n', lf + 1))
            if (lf == 0 || head_[lf - 1] != '\r')
                return Refuse(400, "malformed request (a line ends without CR LF)");
        // While the end is still missing, everything read so far counts as head. Once it is found,
        // its four bytes are included and what follows is left out.
        const std::size_t headSize = end == std::string::npos ? head_.size() : end + 4;
        const std::size_t lineEnd = head_.find('\n');
        // lineEnd is the index of the LF, so a line of exactly maxRequestLine bytes has its CR at
        // that index and its LF one further on, and passes. Without an LF yet, the limit plus one
        // byte for the CR is allowed.
        if ((lineEnd == std::string::npos ? headSize : lineEnd) > l.maxRequestLine + 1)
            return Refuse(414, "the request's address is too long (the limit is " +
                                   std::to_string(l.maxRequestLine) + " bytes for the request line)");
        if (lineEnd != std::string::npos) {
            // For "GET / HTTP/1.1", "Host: a" and the empty line, lineEnd is 15 and headSize 27,
            // so fieldBytes is 11: 7 for the header, 2 for its CR LF and 2 for the empty line.
            // That last pair is why the cap below has 2 added. Two LFs are counted, which makes
            // one header.
            const std::size_t fieldBytes = headSize - (lineEnd + 1);
            const auto lines =
                static_cast<std::size_t>(std::count(head_.begin() + static_cast<std::ptrdiff_t>(lineEnd) + 1,
                                                    head_.begin() + static_cast<std::ptrdiff_t>(headSize), '\n'));
            // The empty line that ends the head is not a header.
            const std::size_t headers = end == std::string::npos ? lines : lines - 1;
            if (fieldBytes > l.maxHeaderBytes + 2)
                return Refuse(431, "the request's headers are larger than the limit of " +
                                       std::to_string(l.maxHeaderBytes) + " bytes");
            if (headers > l.maxHeaderCount)
                return Refuse(431, "the request has more than " + std::to_string(l.maxHeaderCount) + " headers");
        }
        if (end == std::string::npos) return ReadHead();
        ParseHead();
    }

    void ParseHead() {
        beast::error_code ec;
        // The parser stops after the head, so the count it returns marks where the body's bytes
        // begin.
        const std::size_t used = parser_->put(asio::buffer(head_), ec);
        if (ec == http::error::bad_content_length || ec == http::error::bad_transfer_encoding)
            return Refuse(400, "malformed Content-Length or Transfer-Encoding");
        if (ec || !parser_->is_header_done()) return Refuse(400, "malformed request (" + ec.message() + ")");
        // What follows the head is the start of the body.
        const std::size_t rest = head_.size() - used;
        auto* out = static_cast<char*>(buffer_.prepare(rest).data());
        std::copy(head_.begin() + static_cast<std::ptrdiff_t>(used), head_.end(), out);
        buffer_.commit(rest);
        // From here on an empty head_ together with a set request_.method means that the head was
        // complete; ReadFailed relies on this pair.
        head_.clear();
        head_.shrink_to_fit();

        const auto& message = parser_->get();
        const std::string_view target(message.target().data(), message.target().size());
        if (target.empty() || target[0] != '/') return Refuse(400, "malformed request (the target is no path)");
        const std::size_t question = target.find('?');
        // Everything is copied out of the parser, because Dispatch destroys it before the handler
        // sees the request.
        request_.method = Text(message.method_string());
        request_.path = PercentDecode(target.substr(0, question), false);
        if (question != std::string_view::npos) request_.params = ParseQuery(target.substr(question + 1));
        for (const auto& field : message)
            request_.headers.emplace_back(Text(field.name_string()), Text(field.value()));
        // Two of these could each be checked and the other used.
        for (const char* single : {"Host", "Origin", "Content-Length"}) {
            const auto count = std::count_if(request_.headers.begin(), request_.headers.end(),
                                             [&](const auto& h) { return SameName(h.first, single); });
            if (count > 1) return Refuse(400, std::string("malformed request (") + single + " given more than once)");
        }

        // The order goes from cheap to costly: the caller's check of the head, the declared
        // length, then the budget. A refusal at any of these comes before the rest of the body is
        // read.
        if (server_.handlers.checkHead)
            if (std::optional<HttpResponse> refused = server_.handlers.checkHead(request_))
                return Send(std::move(*refused));
        bodyLimit_ = server_.handlers.bodyLimit ? server_.handlers.bodyLimit(request_) : server_.limits.maxBodyBytes;
        const auto length = parser_->content_length();
        if (length && *length > bodyLimit_)
            return Refuse(413, "the body is larger than the limit of " + std::to_string(bodyLimit_) + " bytes");
        // A request without a body is complete here and takes nothing from the budget.
        if (parser_->is_done()) return Dispatch();
        // A chunked body declares no length, so the most it may grow to is reserved. With the
        // default limits ten such bodies of 32 MiB fill the 320 MiB, and an eleventh gets 503.
        const std::size_t reserve = length ? static_cast<std::size_t>(*length) : bodyLimit_;
        if (server_.bufferedBodyBytes + reserve > server_.limits.maxBufferedBodyBytes) {
            HttpResponse busy = server_.handlers.refusal(
                503, "the server holds as many request bodies as it may: try again in a moment");
            busy.headers.emplace_back("Retry-After", "1");
            return Send(std::move(busy));
        }
        reservedBodyBytes_ = reserve;
        server_.bufferedBodyBytes += reserve;
        // Replaces the unlimited cap of the constructor, so that a chunked body is stopped while
        // it is being read.
        parser_->body_limit(bodyLimit_);
        // Counted from the accept like the header deadline, so time spent on the head is not given
        // again for the body.
        SetDeadline(accepted_ + server_.limits.requestTime);
        // A client that sends this header may hold its body back until the interim answer arrives,
        // so that goes out before reading.
        if (SameName(request_.Header("Expect"), "100-continue")) {
            auto self = shared_from_this();
            // Static because the write finishes after this function has returned; the final NUL is
            // not sent.
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            return asio::async_write(socket_, asio::buffer(kContinue, sizeof kContinue - 1),
                                     [this, self](beast::error_code e, std::size_t) {
                                         if (e) return Close();
                                         ReadBody();
                                     });
        }
        ReadBody();
    }

    void ReadBody() {
        auto self = shared_from_this();
        // Takes the body bytes that came with the head from buffer_ first, then reads from the
        // socket.
        http::async_read(socket_, buffer_, *parser_, [this, self](beast::error_code ec, std::size_t) {
            if (ec == http::error::body_limit)
                return Refuse(413, "the body is larger than the limit of " + std::to_string(bodyLimit_) + " bytes");
            if (ec) return ReadFailed(ec, "the request", server_.limits.requestTime);
            Dispatch();
        });
    }

    void ReadFailed(beast::error_code ec, const std::string& what, std::chrono::milliseconds limit) {
        // Comes first because a deadline cancels the read, which then reports the same
        // operation_aborted as a socket closed by Abort().
        if (timedOut_) return Refuse(408, what + " took longer than the time limit of " + Seconds(limit) + " to arrive");
        if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == asio::error::eof) {
            // Nothing came: the client went away. Part of a request came and
            // then the end of its sending side: it may still read.
            if (head_.empty() && request_.method.empty()) return Close();
            return Refuse(400, "the request ended before it was complete");
        }
        if (ec == asio::error::operation_aborted) return Close();
        // Nothing but line ends arrived before the error, so there is no request to answer.
        if (request_.method.empty() && head_.find_first_not_of("\r\n") == std::string::npos) return Close();
        Refuse(400, "malformed request (" + ec.message() + ")");
    }

    // Hands the complete request to a worker. No socket operation is pending until the answer is
    // posted back, so the worker has request_ to itself without a lock. Cancelling the timer
    // leaves the handler without a time limit, and answering_ keeps Abort() from closing the
    // socket meanwhile.
    void Dispatch() {
        request_.body = std::move(parser_->get().body());
        parser_.reset();
        answering_ = true;
        deadline_.cancel();
        asio::post(server_.workers, [self = shared_from_this()]() mutable {
            HttpResponse response;
            // A handler that throws still leads to an answer: 503 when memory ran out, 500 for
            // anything else.
            try {
                response = self->server_.handlers.answer(self->request_);
            } catch (const std::bad_alloc&) {
                response = self->server_.handlers.refusal(503, "out of memory for this request");
            } catch (...) {
                response = self->server_.handlers.refusal(500, "internal error");
            }
            // Frees the body before Send() gives its share of the budget back.
            self->request_.body = std::string();
            // The last reference goes back to the I/O thread with the answer.
            auto& io = self->server_.io;
            asio::post(io, [self = std::move(self), response = std::move(response)]() mutable {
                self->Send(std::move(response));
            });
        });
    }

    void Refuse(int status, const std::string& message) { Send(server_.handlers.refusal(status, message)); }

    // The body's share of the budget, given back once it is answered.
    void ReleaseBody() {
        server_.bufferedBodyBytes -= reservedBodyBytes_;
        reservedBodyBytes_ = 0;
    }

    void Send(HttpResponse response) {
        ReleaseBody();
        answering_ = true;
        // Kept in a member because the asynchronous write refers to the message until its callback
        // runs; 11 stands for HTTP/1.1.
        auto& r = reply_.emplace(static_cast<http::status>(response.status), 11);
        for (const auto& [name, value] : server_.handlers.defaultHeaders) r.set(name, value);
        // set() replaces a field of the same name, so the response's headers win over the
        // defaults, and of a name given twice the last value stays. Connection is set after both,
        // so neither can change it.
        for (const auto& [name, value] : response.headers) r.set(name, value);
        r.set(http::field::connection, "close");
        r.body() = std::move(response.body);
        r.prepare_payload();
        // Cleared for the write: after a 408 it is still true from the read that timed out.
        timedOut_ = false;
        SetDeadline(Clock::now() + server_.limits.writeTime);
        auto self = shared_from_this();
        http::async_write(socket_, r, [this, self](beast::error_code ec, std::size_t) {
            reply_.reset();
            if (ec) return Close();
            Drain();
        });
    }

    // The answer is out: end the sending side and read what the client
    // still sends until it closes, for a short while, into a small buffer.
    void Drain() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        SetDeadline(Clock::now() + kDrainTime);
        buffer_.clear();
        DrainSome();
    }

    // The deadline is set once in Drain() and not renewed here, so a client that keeps sending is
    // cut off after kDrainTime in all.
    void DrainSome() {
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(drain_), [this, self](beast::error_code ec, std::size_t) {
            if (ec) return Close();
            DrainSome();
        });
    }

    // The end of every path, and it takes effect once. The callbacks that call it hold a
    // shared_ptr, so the object outlives its removal from the server's set.
    void Close() {
        if (closed_) return;
        closed_ = true;
        ReleaseBody();
        beast::error_code ignored;
        deadline_.cancel();
        socket_.close(ignored);
        server_.Closed(this);
    }

    ServerCore& server_;
    tcp::socket socket_;
    asio::steady_timer deadline_;
    const Clock::time_point accepted_;
    std::size_t headLimit_ = 0;
    std::string head_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpRequest request_;
    std::optional<http::response<http::string_body>> reply_;
    char drain_[4096];
    std::size_t reservedBodyBytes_ = 0;
    bool answering_ = false;
    bool timedOut_ = false;
    std::size_t bodyLimit_ = 0;  // this request's, known once its head is in
    bool closed_ = false;
};

// Keeps at most one accept pending. At the connection limit it stops and clears accepting, and
// Closed() starts it again when a place is free.
void ServerCore::Accept() {
    if (stopping || open.size() >= limits.maxConnections) {
        accepting = false;
        return;
    }
    accepting = true;
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            accepting = false;
            // A full descriptor table or the like: try again shortly rather
            // than spinning.
            if (!stopping && ec != asio::error::operation_aborted) {
                // The timer is held by its own callback, which keeps it alive until it fires.
                auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(50));
                timer->async_wait([this, timer](beast::error_code) {
                    // Closed() may have resumed accepting during the wait; a second pending accept
                    // must not be started.
                    if (!accepting) Accept();
                });
            }
            return;
        }
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        open.insert(connection.get());
        connection->Start();
        Accept();
    });
}

// While stopping, the last connection to leave releases the work guard, which lets Serve() return.
// Otherwise a freed place resumes accepting.
void ServerCore::Closed(Connection* connection) {
    open.erase(connection);
    if (stopping) {
        if (open.empty()) keepRunning.reset();
    } else if (!accepting) {
        Accept();
    }
}

}  // namespace

struct HttpServer::Impl : ServerCore {
    using ServerCore::ServerCore;
};

HttpServer::HttpServer(HttpLimits limits, HttpHandlers handlers)
    : impl_(std::make_unique<Impl>(limits, std::move(handlers))) {}

// Stop() only posts its work, so the join is what waits for handlers still running, which use the
// server's state. Serve() must have returned by now, as it runs on that same state.
HttpServer::~HttpServer() {
    Stop();
    impl_->workers.join();
}

// Tries the resolved addresses in turn and keeps the first that opens, binds and listens. The port
// is read back from the socket, so that port 0 yields the one the system chose.
int HttpServer::Bind(const std::string& host, int port) {
    Impl& s = *impl_;
    beast::error_code ec;
    tcp::resolver resolver(s.io);
    const auto endpoints = resolver.resolve(host, std::to_string(port),
                                            tcp::resolver::numeric_service | tcp::resolver::passive, ec);
    if (ec) return -1;
    for (const auto& entry : endpoints) {
        s.acceptor.open(entry.endpoint().protocol(), ec);
        if (ec) continue;
        s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        // Overwrites ec, so failing to set reuse_address does not rule an address out.
        s.acceptor.bind(entry.endpoint(), ec);
        if (!ec) s.acceptor.listen(kListenBacklog, ec);
        if (!ec) return s.acceptor.local_endpoint().port();
        // Closed again so that the next address can open the same acceptor.
        s.acceptor.close();
    }
    return -1;
}

void HttpServer::Serve() {
    Impl& s = *impl_;
    if (s.stopRequested) return;
    // Posted so that accepting starts on the I/O thread. If Stop() slips in after the check above,
    // its task runs in this loop too, and Accept() heeds the stopping flag.
    asio::post(s.io, [&s] { s.Accept(); });
    s.io.run();
}

void HttpServer::Stop() {
    Impl& s = *impl_;
    // Only the first call does anything; later ones return at once, without waiting for the server
    // to end.
    if (s.stopRequested.exchange(true)) return;
    // The set, the flags and the acceptor belong to the I/O thread, so the work is done there.
    asio::post(s.io, [&s] {
        s.stopping = true;
        beast::error_code ignored;
        s.acceptor.close(ignored);
        // Copied: an aborted connection leaves the set when it closes.
        const std::vector<Connection*> open(s.open.begin(), s.open.end());
        for (Connection* c : open) c->Abort();
        // With connections still open, Closed() does this when the last one leaves.
        if (s.open.empty()) s.keepRunning.reset();
    });
}

}  // namespace lesion::viewer
