// A small HTTP/1.1 server that bounds every phase of a request: one thread
// reads and writes all connections (a waiting connection costs a socket and a
// few kilobytes, not a thread), a fixed pool of workers runs the handler on
// complete requests only, and the request line, the headers and the body
// each have a size cap, checked as the bytes arrive, and a deadline.
// One request per connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lesion::viewer {

struct HttpRequest {
    std::string method;
    std::string path;  // percent-decoded
    std::multimap<std::string, std::string> params;  // the query, decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (names compare case-insensitively), or "".
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    void SetContent(std::string content, const std::string& contentType);
};

struct HttpLimits {
    std::size_t workers = 4;          // threads running the handler
    std::size_t maxConnections = 256;  // open at once; more wait in the kernel's backlog
    std::size_t maxRequestLine = 8192;
    std::size_t maxHeaderBytes = 16384;  // the header lines after the request line
    std::size_t maxHeaderCount = 100;
    std::size_t maxBodyBytes = std::size_t{32} << 20;
    // Bodies held at once over all connections, each counted at its declared
    // length (a chunked one at its request's body limit) from its head until its answer:
    // a request that would pass it gets 503, so that slow clients cannot
    // make the server hold gigabytes.
    std::size_t maxBufferedBodyBytes = std::size_t{320} << 20;
    std::chrono::milliseconds headerTime{5000};    // from accepting to the end of the headers
    std::chrono::milliseconds requestTime{20000};  // from accepting to the end of the body
    std::chrono::milliseconds writeTime{5000};     // sending the answer
};

struct HttpHandlers {
    // Called on the reading thread once the headers are in (the body empty):
    // a response refuses the request before its body is read.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> checkHead;
    // Called on the reading thread with the head: the largest body this
    // request may have. Unset: HttpLimits::maxBodyBytes for every request.
    std::function<std::size_t(const HttpRequest&)> bodyLimit;
    // Called on a worker with the whole request.
    std::function<HttpResponse(const HttpRequest&)> answer;
    // The response for a request refused by the server itself (malformed,
    // too large, too slow): status and a message for the user.
    std::function<HttpResponse(int status, const std::string& message)> refusal;
    // Added to every response.
    std::vector<std::pair<std::string, std::string>> defaultHeaders;
};

class HttpServer {
public:
    HttpServer(HttpLimits limits, HttpHandlers handlers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Opens the listening socket (port 0: any free one); its port, or -1
    // when the address cannot be resolved or bound.
    int Bind(const std::string& host, int port);
    // Answers requests until Stop(); call after Bind().
    void Serve();
    // Safe from any thread, before or during Serve(): no new connection is
    // taken, those still reading are closed, answers being made are sent,
    // then Serve() returns.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lesion::viewer
