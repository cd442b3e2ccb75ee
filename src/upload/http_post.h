// One HTTP(S) POST with libcurl, the only place the program talks to the network: certificate
// checks on, http and https only, no redirects, bounded time and a bounded answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisquel {

struct HttpPostRequest {
    std::string url;
    std::string caFile;                // certificate authorities (PEM) instead of the system's
    std::string userAgent;             // control characters are dropped; empty sends none
    std::vector<std::string> headers;  // "Name: value" lines, no line breaks
    std::string_view body;             // not copied by the client library
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 60000;
    size_t maxAnswerBytes = 0;  // how much of the answer body to keep
};

struct HttpPostAnswer {
    bool answered = false;  // a status line arrived
    long status = 0;
    int errorCode = 0;      // libcurl's code when the exchange failed (also after a status)
    std::string errorText;  // libcurl's explanation, may be empty
    bool timedOut = false;  // the time limit ended the exchange (also after a status)
    std::optional<uint64_t> contentLength;
    std::string body;  // at most maxAnswerBytes, and no more than the Content-Length
};

HttpPostAnswer httpPost(const HttpPostRequest& request);

struct HttpUrl {
    std::string scheme;  // lower case
    std::string host;    // IPv6 addresses without brackets
};

// The scheme and host of an absolute URL, or nothing when libcurl cannot parse it.
std::optional<HttpUrl> parseHttpUrl(const std::string& url);

}  // namespace brisquel
