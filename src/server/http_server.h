// The HTTP(S) front of the server, on Boost.Beast: a few threads run every connection
// asynchronously, so an idle or slow client costs a socket and a timer, never a thread. Each
// request has a deadline for its headers and body together, a header limit and a body limit.
// Handlers run on two worker lanes: reads never queue behind password checks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brisquel::server {

struct HttpRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string body;
    std::string authorization;
    std::string cookie;         // the Cookie header, for the web pages' session
    std::string clientAddress;  // for the login throttle only; never stored as it is
    bool tls = false;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

HttpResponse textResponse(int status, std::string text);

// Reads run on the read lane; anything that checks a password on the login lane, whose size
// bounds the password checks running at once.
enum class Lane { Read, Login };

struct HttpHandler {
    std::function<Lane(const HttpRequest&)> lane;
    std::function<HttpResponse(HttpRequest&)> handle;
};

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 8080;  // 0: any free port (see HttpServer::port)
    std::string tlsCertFile;
    std::string tlsKeyFile;
    size_t networkThreads = 2;
    size_t readThreads = 4;
    size_t loginThreads = 2;
    size_t bodyLimit = 1024 * 1024;
    size_t headerLimit = 16 * 1024;
    size_t connectionLimit = 1000;
    int requestTimeoutSeconds = 20;  // headers and body of one request, idle time included
    int drainSeconds = 10;           // how long SIGTERM waits for requests in flight
};

class HttpServer {
  public:
    // Binds now; throws std::runtime_error when the address, certificate or key is unusable.
    HttpServer(const HttpServerOptions& options, HttpHandler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const;

    // Serves until SIGTERM or SIGINT, then stops accepting, lets the requests in flight finish
    // (at most drainSeconds) and returns.
    void run();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace brisquel::server
