/*
 * Performs one HTTP exchange with a DICOMweb archive over libcurl, with a bound on the answer's
 * size and repeated attempts after passing failures. Exchange sets up the session's one curl
 * handle for each attempt; while libcurl runs, OnHeader and OnBody fill a Transfer local to that
 * attempt and can stop it early. The attempt then becomes either an answer or a DicomWebError
 * marked as worth repeating or not, and the loop at the end of Exchange sleeps and tries again or
 * throws. The handle and the attempt counter are shared by all calls on a session, so two threads
 * must not use one session at once.
 */
#include "curl_session.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "dicomweb_error.hpp"

namespace lesion::host {

namespace {

// An error answer's body is read this far, no further: only its status is
// reported.
constexpr std::size_t kErrorBodyBytes = 64 * 1024;

// curl_global_init is not thread-safe in every libcurl build, and sessions may start on several
// threads; the flag lets one of them run it while the others wait.
void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only the line's letters are lowered, so `name` must be given in lower case. The colon must
// follow the name directly, which keeps a longer header name from matching.
bool StartsWithName(std::string_view line, std::string_view name) {
    if (line.size() < name.size() + 1 || line[name.size()] != ':') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    return true;
}

// The view points into the caller's line, here libcurl's buffer, so it must be copied before the
// callback returns.
std::string_view ValueOf(std::string_view line, std::size_t nameSize) {
    std::string_view value = line.substr(nameSize + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

// What one attempt collects while the answer arrives.
struct Transfer {
    std::size_t maxBytes = 0;
    const std::vector<long>* statusesAnswered = nullptr;
    long status = 0;
    bool answered = false;  // the status is one of statusesAnswered
    std::string reason;  // the status line's reason phrase
    std::string contentType;
    std::string body;
    // Why a callback ended the transfer. libcurl reports each of these stops as the same write
    // error, so Exchange needs this field to tell them apart.
    enum class Stop { kNone, kDeclaredTooLarge, kTooLarge, kErrorBodyEnough } stop = Stop::kNone;
    std::string declared;  // the Content-Length refused
};

// libcurl hands over one complete header line per call, not null-terminated. Returning any count
// other than the bytes received makes it abort the transfer.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // A new answer (after a 100 Continue): what the last one said goes.
        t.contentType.clear();
        t.reason.clear();
        // In "HTTP/1.1 404 Not Found" the first space is at 8 and the second at 12, giving status
        // 404 and reason "Not Found". A line without a space gives status 0, and one without a
        // second space leaves the reason empty.
        const std::size_t first = line.find(' ');
        t.status = first == std::string_view::npos ? 0 : std::atol(std::string(line.substr(first + 1, 3)).c_str());
        const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second != std::string_view::npos) t.reason = std::string(line.substr(second + 1, 60));
        t.answered = std::find(t.statusesAnswered->begin(), t.statusesAnswered->end(), t.status) !=
                     t.statusesAnswered->end();
    } else if (StartsWithName(line, "content-type")) {
        t.contentType = std::string(ValueOf(line, 12));
    } else if (StartsWithName(line, "content-length") && ((t.status >= 200 && t.status < 300) || t.answered)) {
        const std::string_view value = ValueOf(line, 14);
        // Compared as digits, so that no length overflows: more digits or a
        // larger number than the bound is too large.
        const std::string bound = std::to_string(t.maxBytes);
        // With a bound of 1000, "0999" loses its zero and passes by being shorter, "1001" is
        // refused as the larger text of equal length, and "10000" as the longer one. Without the
        // stripping, leading zeros would make a small length look too long.
        std::string_view digits = value;
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        const bool numeric = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
        if (numeric && (digits.size() > bound.size() || (digits.size() == bound.size() && digits > bound))) {
            t.stop = Transfer::Stop::kDeclaredTooLarge;
            t.declared = std::string(digits.substr(0, 24));
            return 0;
        }
        // A declared length within the bound is taken at its word for the
        // buffer: the answer's bytes are not copied again as it grows.
        if (numeric) t.body.reserve(std::stoull(std::string(digits)));
    }
    return bytes;
}

// Enforces the limit on the bytes that really arrive, which also covers answers that declare no
// length. A body of exactly the limit is accepted; the piece that would pass it is dropped whole.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    Transfer& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const bool success = (t.status >= 200 && t.status < 300) || t.answered;
    const std::size_t limit = success ? t.maxBytes : kErrorBodyBytes;
    if (t.body.size() + bytes > limit) {
        t.stop = success ? Transfer::Stop::kTooLarge : Transfer::Stop::kErrorBodyEnough;
        return 0;
    }
    t.body.append(data, bytes);
    return bytes;
}

// Rounds up, so a limit of one byte reads "1 MiB" rather than "0 MiB".
std::string MiB(std::size_t bytes) {
    return std::to_string((bytes + (std::size_t{1} << 20) - 1) >> 20) + " MiB";
}

bool IsRetryableStatus(long status) { return status == 500 || status == 502 || status == 503 || status == 504; }

// The outcome of one try: either `answer` or `error` is set, and `retryable` has a meaning only
// with an error.
struct Attempt {
    std::optional<HttpAnswer> answer;
    std::optional<DicomWebError> error;
    bool retryable = false;
};

// The scheme, host and port of `url` ("http://a:80"), empty when it does not parse.
std::string OriginOf(const std::string& url) {
    CURLU* u = curl_url();
    std::string origin;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr, *port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
            origin = std::string(scheme) + "://" + host + ":" + port;
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return origin;
}

}  // namespace

// Owns the easy handle for the session's lifetime, so that connections can be reused between
// attempts and calls. The global initialisation must come before curl_easy_init, which would
// otherwise do it itself, without the once flag.
struct CurlSession::Handle {
    CURL* curl = nullptr;
    Handle() {
        InitialiseCurlOnce();
        curl = curl_easy_init();
        if (curl == nullptr) throw DicomWebError(DicomWebFailure::kConnection, "cannot start an HTTP client (libcurl)");
    }
    ~Handle() { curl_easy_cleanup(curl); }
};

CurlSession::CurlSession(const DicomWebSettings& settings)
    : handle_(std::make_unique<Handle>()), settings_(settings) {}

// Defined here because destroying the handle needs the complete Handle type, which only this file
// has.
CurlSession::~CurlSession() = default;

HttpAnswer CurlSession::Exchange(const HttpCall& call) {
    const std::string what = "DICOMweb " + call.method + " " + call.url + ": ";
    const auto once = [&]() -> Attempt {
        CURL* h = handle_->curl;
        // Clears the options of the previous attempt, among them its credentials, POST body and
        // pointers to locals that no longer exist. Open connections survive the reset.
        curl_easy_reset(h);
        Transfer t;
        t.maxBytes = call.maxAnswerBytes;
        t.statusesAnswered = &call.statusesAnswered;
        char error[CURL_ERROR_SIZE] = "";
        curl_slist* headers = curl_slist_append(nullptr, "Expect:");  // no 100-continue round trip
        for (const std::string& header : call.headers) headers = curl_slist_append(headers, header.c_str());
        curl_easy_setopt(h, CURLOPT_URL, call.url.c_str());
        // Keeps libcurl from using signals for its timeouts, which does not suit a program with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout.count()));
        // This limit spans a whole attempt, connecting included, and starts afresh with each
        // retry; the waits between attempts come on top.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.timeout.count()));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.caFile.c_str());
        curl_easy_setopt(h, CURLOPT_USERAGENT, "lesion-contour/" LESION_CONTOUR_VERSION);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
        const DicomWebCredentials& c = settings_.credentials;
        if (c.scheme == DicomWebCredentials::Scheme::kBasic) {
            curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(h, CURLOPT_USERNAME, c.user.c_str());
            curl_easy_setopt(h, CURLOPT_PASSWORD, c.password.c_str());
        } else if (c.scheme == DicomWebCredentials::Scheme::kBearer) {
            curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
            curl_easy_setopt(h, CURLOPT_XOAUTH2_BEARER, c.token.c_str());
        }
        // Any other method goes out as libcurl's default, a GET without the body. The body is not
        // copied, so `call` must keep it until the transfer ends, and its size is given because
        // binary data may contain zero bytes.
        if (call.method == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, call.body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
        }
        const CURLcode rc = curl_easy_perform(h);
        // libcurl reads the list during the transfer, so it can be freed only now.
        curl_slist_free_all(headers);
        char* redirect = nullptr;
        // With following switched off, this is the absolute URL the redirect would have led to, or
        // null. The handle owns the string, hence the copy.
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect);
        const std::string location = redirect ? redirect : "";

        Attempt a;
        const auto fail = [&](DicomWebFailure failure, const std::string& message, bool retryable) {
            a.error.emplace(failure, what + message, t.status);
            a.retryable = retryable;
            return a;
        };
        // The size stops are tested before `rc`: the abort they cause would otherwise end in the
        // default case as a connection failure.
        if (t.stop == Transfer::Stop::kDeclaredTooLarge)
            return fail(DicomWebFailure::kTooLarge,
                        "the answer declares " + t.declared + " bytes, above the limit of " + MiB(t.maxBytes), false);
        if (t.stop == Transfer::Stop::kTooLarge)
            return fail(DicomWebFailure::kTooLarge, "the answer goes on past the limit of " + MiB(t.maxBytes), false);
        // An error body cut short at its limit is no transport failure; it falls through so that
        // the archive's status is reported.
        if (rc != CURLE_OK && t.stop != Transfer::Stop::kErrorBodyEnough) {
            const std::string why = *error ? std::string(error) : curl_easy_strerror(rc);
            switch (rc) {
                // Failures that may pass are retryable. After a timeout or a lost connection the
                // archive may already have acted on the request, so a call must bear being sent
                // twice.
                case CURLE_OPERATION_TIMEDOUT:
                    return fail(DicomWebFailure::kTimeout, "no complete answer in time (" + why + ")", true);
                case CURLE_PARTIAL_FILE:
                    return fail(DicomWebFailure::kConnection,
                                "the connection closed before the answer was complete (" + why + ")", true);
                case CURLE_COULDNT_CONNECT:
                case CURLE_SEND_ERROR:
                case CURLE_RECV_ERROR:
                case CURLE_GOT_NOTHING:
                    return fail(DicomWebFailure::kConnection, why, true);
                // Certificate and address failures would come out the same on a second try, so
                // they end the exchange at once.
                case CURLE_PEER_FAILED_VERIFICATION:
                case CURLE_SSL_CACERT_BADFILE:
                case CURLE_SSL_CONNECT_ERROR:
                case CURLE_SSL_CERTPROBLEM:
                    return fail(DicomWebFailure::kTls, "TLS: " + why, false);
                case CURLE_UNSUPPORTED_PROTOCOL:
                case CURLE_URL_MALFORMAT:
                    return fail(DicomWebFailure::kAddress, why, false);
                default:
                    return fail(DicomWebFailure::kConnection, why, false);
            }
        }
        const std::string status = std::to_string(t.status) + (t.reason.empty() ? "" : " " + t.reason);
        // Tested before `answered`, so a 3xx status is an error even when the call lists it among
        // its statuses.
        if (t.status >= 300 && t.status < 400) {
            const bool elsewhere = !location.empty() && OriginOf(location) != OriginOf(call.url);
            return fail(DicomWebFailure::kRedirect,
                        "the archive answered " + status + ", a redirect" +
                            (location.empty() ? std::string() : " to " + location.substr(0, 200)) +
                            (elsewhere ? " (another host)" : "") +
                            "; redirects are not followed: give the address the archive names",
                        false);
        }
        if ((t.status < 200 || t.status >= 300) && !t.answered)
            return fail(DicomWebFailure::kStatus, "the archive answered " + status, IsRetryableStatus(t.status));
        a.answer = HttpAnswer{t.status, std::move(t.contentType), std::move(t.body)};
        return a;
    };

    // With 2 retries there are at most 3 attempts; a negative setting still allows one.
    const int attemptsAllowed = 1 + std::max(0, settings_.retries);
    auto delay = settings_.retryDelay;
    // With a delay of 1 s and 2 retries, the waits are 1 s and 2 s, and a third failure throws
    // with "(3 attempts)" added. The counter is a member, so it still holds the number of attempts
    // after the call returns or throws.
    for (attempts_ = 1;; ++attempts_) {
        Attempt a = once();
        if (a.answer) return std::move(*a.answer);
        if (!a.retryable || attempts_ >= attemptsAllowed) {
            if (attempts_ > 1)
                throw DicomWebError(a.error->failure(),
                                    std::string(a.error->what()) + " (" + std::to_string(attempts_) + " attempts)",
                                    a.error->status());
            throw *a.error;
        }
        std::this_thread::sleep_for(delay);
        delay *= 2;
    }
}

}  // namespace lesion::host
