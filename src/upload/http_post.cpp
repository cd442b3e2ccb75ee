/*
 * Sends one blocking POST through libcurl and reports its outcome, and splits a URL into scheme
 * and host with libcurl's own parser. During the transfer onAnswerBytes collects the body through
 * an AnswerSink that lives on httpPost's stack. The callback may break off the transfer once it
 * has enough, and the sink's full flag lets httpPost tell that stop from a failure. Both entry
 * points call initCurlOnce first, because libcurl's heap functions have to be set before its other
 * calls.
 */
#include "upload/http_post.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "upload/wiping_heap.h"

namespace brisquel {
namespace {

// libcurl starts with heap functions that wipe what it frees: the request it builds holds the
// password.
void initCurlOnce() {
    startWipingHttpLibraries();
}

struct AnswerSink {
    CURL* curl = nullptr;
    HttpPostAnswer* answer = nullptr;
    size_t limit = 0;
    bool full = false;  // we stopped reading: everything wanted was kept
};

// libcurl takes a return value other than the bytes offered as a write error and ends the
// transfer. With a limit of 100, 80 bytes held and a block of 50, 20 bytes are kept and 0 is
// returned.
size_t onAnswerBytes(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<AnswerSink*>(user);
    size_t bytes = size * count;
    curl_off_t length = -1;
    size_t limit = sink->limit;
    // The length is -1 when the server states none; then only the caller's limit applies.
    if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        limit = std::min(limit, static_cast<size_t>(length));
    }
    std::string& body = sink->answer->body;
    // The comparison keeps the unsigned subtraction from wrapping round.
    size_t room = limit > body.size() ? limit - body.size() : 0;
    body.append(data, std::min(room, bytes));
    if (bytes > room || body.size() >= limit) {
        // Nothing more is wanted: ending the transfer here bounds a server that keeps talking.
        sink->full = true;
        // A block that fits exactly is accepted in full, so the transfer can still end normally;
        // one more block would find no room and stop it.
        return bytes > room ? 0 : bytes;
    }
    return bytes;
}

// A line break in the user agent would end its header line early. Bytes of 0x80 and above stay, so
// UTF-8 text survives.
std::string withoutControls(const std::string& text) {
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out.push_back(c);
        }
    }
    return out;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

HttpPostAnswer httpPost(const HttpPostRequest& request) {
    initCurlOnce();
    HttpPostAnswer answer;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        answer.errorCode = CURLE_FAILED_INIT;
        answer.errorText = "the HTTP client could not start";
        return answer;
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const std::string& line : request.headers) {
        // On failure the old list is untouched and headers still frees it. On success the result
        // is the same list grown, so the old pointer is released before reset; otherwise reset
        // would free the list it has just taken.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) {
            answer.errorCode = CURLE_OUT_OF_MEMORY;
            return answer;
        }
        headers.release();
        headers.reset(grown);
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    AnswerSink sink{curl.get(), &answer, request.maxAnswerBytes, false};
    std::string agent = withoutControls(request.userAgent);

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is handed back as its status, so the body with the password is not sent on to
    // another address.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // 1 checks the certificate chain; 2 also requires the certificate to match the host name.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
        // Clears the default certificate directory so that it does not add to the given file.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // Keeps libcurl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so the request's body must stay unchanged until the transfer
    // ends. The size is given separately, so no terminator is needed.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (!agent.empty()) {
        curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onAnswerBytes);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);

    CURLcode result = curl_easy_perform(c);
    long status = 0;
    // Read even after a failure: a transfer that times out halfway through the body still has a
    // status, and the bytes received so far stay in the answer.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        answer.contentLength = static_cast<uint64_t>(length);
    }
    answer.status = status;
    answer.answered = status > 0;
    // A write error with full set is our own stop and counts as success. An HTTP status such as
    // 404 is no error here either; the caller sees it in status.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && sink.full)) {
        answer.errorCode = static_cast<int>(result);
        // The buffer holds the detailed message when libcurl wrote one; the general text for the
        // code stands in otherwise.
        answer.errorText = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
        answer.timedOut = result == CURLE_OPERATION_TIMEDOUT;
    }
    return answer;
}

std::optional<HttpUrl> parseHttpUrl(const std::string& url) {
    initCurlOnce();
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    // Without flags the parser guesses no scheme, so "example.org/up" is refused.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    HttpUrl parts;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        // The scheme may have been allocated before the host failed; curl_free accepts null.
        curl_free(scheme);
        return std::nullopt;
    }
    parts.scheme = scheme;
    parts.host = host;
    curl_free(scheme);
    curl_free(host);
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // libcurl keeps the brackets of an IPv6 address in the host: "[::1]" becomes "::1".
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    }
    return parts;
}

}  // namespace brisquel
