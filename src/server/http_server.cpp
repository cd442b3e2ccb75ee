/*
 * Accepts connections and runs each as a chain of asynchronous steps: read the header, read the
 * body, pass the request to a worker lane, write the answer, then read the next request or close.
 * Network threads do the socket work; two thread pools run the handler, whose response is posted
 * back to the session's strand. Sessions share Impl, whose counters tell accept when the
 * connection limit is reached and checkDrained when the last answer is out. The constructor binds
 * and listens, run serves, and a signal triggers beginStop, which lets run return.
 */
#include "server/http_server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "platform/safe_text.h"

namespace brisquel::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// Adds a final newline when the text lacks one; an empty body stays empty.
HttpResponse textResponse(int status, std::string text) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(text);
    if (!response.body.empty() && response.body.back() != '\n') {
        response.body += '\n';
    }
    return response;
}

// The state behind one server. Sessions keep a reference to it, and several threads read and
// change the counters, hence the atomics.
struct HttpServer::Impl {
    Impl(const HttpServerOptions& o, HttpHandler h)
        : options(o),
          handler(std::move(h)),
          io(static_cast<int>(o.networkThreads)),
          acceptor(io),
          readLane(o.readThreads),
          loginLane(o.loginThreads),
          signals(io, SIGTERM, SIGINT) {}

    // The counters outlive the io_context, whose destructor ends the sessions left.
    std::atomic<size_t> connections{0};
    // Raised before a request goes to a lane or a refusal is written, and lowered once the write
    // has ended, whether it worked or not. Idle connections and requests still being read do not
    // count.
    std::atomic<size_t> inFlight{0};
    std::atomic<bool> stopping{false};
    HttpServerOptions options;
    HttpHandler handler;
    net::io_context io;
    tcp::acceptor acceptor;
    std::optional<ssl::context> tls;
    net::thread_pool readLane;
    net::thread_pool loginLane;
    net::signal_set signals;
    std::optional<net::steady_timer> drainTimer;
    std::chrono::steady_clock::time_point drainDeadline;

    void accept();
    void beginStop();
    void checkDrained();
};

namespace {

// These limits cover the steps outside the request timeout. When one expires, the pending
// operation ends with an error and the session goes with it.
constexpr auto HandshakeTimeout = std::chrono::seconds(10);
constexpr auto WriteTimeout = std::chrono::seconds(30);
constexpr auto LingerTimeout = std::chrono::seconds(2);

// One client connection. Nothing else owns a session: each pending callback holds a shared_ptr to
// it, so it dies when a step ends without starting another. Tls picks the stream type at compile
// time, and the remaining steps are shared by both kinds.
template <bool Tls>
class Session : public std::enable_shared_from_this<Session<Tls>> {
    using Stream = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

  public:
    Session(tcp::socket&& socket, HttpServer::Impl& server, std::string address)
        : stream_(makeStream(std::move(socket), server)),
          server_(server),
          address_(std::move(address)) {}
    // Matches the increment in accept, however the session came to its end.
    ~Session() { --server_.connections; }

    void start() {
        if constexpr (Tls) {
            lowest().expires_after(HandshakeTimeout);
            // After a failed handshake the callback starts nothing, so the last reference is
            // released and the socket closes with the session.
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (!ec) {
                                            self->readRequest();
                                        }
                                    });
        } else {
            readRequest();
        }
    }

  private:
    static Stream makeStream(tcp::socket&& socket, HttpServer::Impl& server) {
        if constexpr (Tls) {
            return Stream(std::move(socket), *server.tls);
        } else {
            return Stream(std::move(socket));
        }
    }

    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    void readRequest() {
        // Keeps a connection that has just been answered from starting another request during the
        // drain.
        if (server_.stopping) {
            close();
            return;
        }
        // A Beast parser serves one message, so each request gets a new one.
        parser_.emplace();
        parser_->body_limit(server_.options.bodyLimit);
        parser_->header_limit(static_cast<uint32_t>(server_.options.headerLimit));
        // This deadline runs on through the body. readBody must not set it again, or a client
        // sending a little at a time would gain time with each step.
        lowest().expires_after(std::chrono::seconds(server_.options.requestTimeoutSeconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](beast::error_code ec, size_t) {
                                    self->onHeader(ec);
                                });
    }

    void onHeader(beast::error_code ec) {
        // The header was not read to its end, so the answer uses version_ as it stands: 11, or
        // that of the previous request on this connection.
        if (ec == http::error::header_limit) {
            respondAndClose(textResponse(431, "request headers too large"));
            return;
        }
        // The parser refuses a Content-Length over the body limit as soon as it sees it.
        if (endedBy(ec)) {
            return;
        }
        auto& request = parser_->get();
        // Checked before 100-continue is sent, so a client that announces too large a body is
        // refused without being asked to send it.
        auto length = parser_->content_length();
        if (length && *length > server_.options.bodyLimit) {
            respondAndClose(tooLarge());
            return;
        }
        // Such a client holds its body back until it sees this interim answer. The message is kept
        // in continue_ because the write needs it until the callback runs.
        if (beast::iequals(request[http::field::expect], "100-continue")) {
            continue_ = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                           request.version());
            http::async_write(stream_, *continue_,
                              [self = this->shared_from_this()](beast::error_code e, size_t) {
                                  if (e) {
                                      self->close();
                                  } else {
                                      self->readBody();
                                  }
                              });
            return;
        }
        readBody();
    }

    // A chunked body announces no length, so its size is only found out here: the parser reports
    // body_limit once it passes the limit.
    void readBody() {
        http::async_read(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](beast::error_code ec, size_t) { self->onBody(ec); });
    }

    HttpResponse tooLarge() const {
        // The client shows a 400's text, so the size limit is told as a 400, not a 413.
        return textResponse(400, "request body over " +
                                     std::to_string(server_.options.bodyLimit / 1024 / 1024) +
                                     " MiB");
    }

    // A body over the limit is answered, any other read error drops the connection: true when
    // either ended the request.
    bool endedBy(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            respondAndClose(tooLarge());
            return true;
        }
        if (ec) {
            close();
            return true;
        }
        return false;
    }

    void onBody(beast::error_code ec) {
        if (endedBy(ec)) {
            return;
        }
        auto& request = parser_->get();
        // The request's strings live in the parser, so what the handler needs is copied or moved
        // out before parser_.reset().
        auto work = std::make_shared<HttpRequest>();
        work->method = std::string(request.method_string());
        work->target = std::string(request.target());
        work->body = std::move(request.body());
        work->authorization = std::string(request[http::field::authorization]);
        work->cookie = std::string(request[http::field::cookie]);
        work->clientAddress = address_;
        work->tls = Tls;
        keepAlive_ = request.keep_alive();
        version_ = request.version();
        parser_.reset();
        // No socket operation is pending while the handler works, so no deadline applies; write
        // sets the next one.
        lowest().expires_never();
        // Counted before the work is posted, so checkDrained cannot see zero while the request
        // waits in a lane's queue.
        ++server_.inFlight;
        // Runs on a worker thread. An exception from the handler becomes a 500, so the client
        // still gets an answer and the count in inFlight is still taken back by write.
        auto run = [self = this->shared_from_this(), work] {
            HttpResponse response;
            try {
                response = self->server_.handler.handle(*work);
            } catch (const std::exception& error) {
                // The method and target are the client's: the log gets them without
                // control characters.
                std::fprintf(
                    stderr, "brisquel-server: %s %s: %s\n", printableText(work->method).c_str(),
                    printableText(work->target).c_str(), printableText(error.what()).c_str());
                response = textResponse(500, "internal error");
            }
            // The stream belongs to its strand, so the worker does not write to it but posts the
            // response there.
            net::post(self->stream_.get_executor(),
                      [self, response = std::move(response)] { self->write(response, false); });
        };
        // The choice of lane is made on a network thread, so the lane function must be quick and
        // must not block.
        Lane lane = server_.handler.lane(*work);
        net::post(lane == Lane::Login ? server_.loginLane : server_.readLane, std::move(run));
    }

    // Used when the body was not read in full: what is left of it would be taken for the next
    // request, so the connection cannot be kept. The count is raised here because write lowers it.
    void respondAndClose(const HttpResponse& response) {
        keepAlive_ = false;
        ++server_.inFlight;
        write(response, true);
    }

    void write(const HttpResponse& source, bool lingerAfter) {
        response_ = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(source.status), version_);
        response_->set(http::field::server, "brisquel-server");
        response_->set(http::field::content_type, source.contentType);
        response_->set("X-Content-Type-Options", "nosniff");
        for (const auto& [name, value] : source.headers) {
            // insert, not set: a page may send several Set-Cookie headers.
            response_->insert(name, value);
        }
        response_->body() = source.body;
        // During a stop the answer itself tells the client that the connection will close.
        response_->keep_alive(keepAlive_ && !server_.stopping);
        // Sets Content-Length from the body, so it has to come after the body is in place.
        response_->prepare_payload();
        lowest().expires_after(WriteTimeout);
        http::async_write(
            stream_, *response_,
            [self = this->shared_from_this(), lingerAfter](beast::error_code ec, size_t) {
                --self->server_.inFlight;
                // Read from the message before it is released: what follows must match what the
                // client was told, even if a stop began during the write.
                bool keep = self->response_->keep_alive();
                self->response_.reset();
                if (ec) {
                    self->close();
                } else if (lingerAfter) {
                    self->linger();
                } else if (keep) {
                    self->readRequest();
                } else {
                    self->close();
                }
            });
    }

    // After refusing a request whose body was not read, the rest of it is read and dropped for a
    // moment, so that closing does not reset the connection before the client reads the answer.
    void linger() {
        beast::error_code ignored;
        // Ending the sending side shows a plain client that the answer is complete while its
        // remaining bytes are still read. Under TLS this step is left out.
        if constexpr (!Tls) {
            lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
        // Set once for the whole drain, not for each read, so a client that keeps sending is still
        // cut off after two seconds.
        lowest().expires_after(LingerTimeout);
        drain();
    }

    void drain() {
        stream_.async_read_some(net::buffer(scratch_),
                                [self = this->shared_from_this()](beast::error_code ec, size_t) {
                                    if (ec) {
                                        self->close();
                                    } else {
                                        self->drain();
                                    }
                                });
    }

    void close() {
        // No TLS close notify: it is polite, not needed, and the peer may be gone already.
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    Stream stream_;
    HttpServer::Impl& server_;
    std::string address_;
    // Kept from one request to the next, since a read may already have taken in the start of a
    // following request.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<http::response<http::empty_body>> continue_;
    std::shared_ptr<http::response<http::string_body>> response_;
    bool keepAlive_ = false;
    // Beast writes HTTP/1.1 as 11; this is used when the first header cannot be read to its end.
    unsigned version_ = 11;
    char scratch_[4096];
};

}  // namespace

void HttpServer::Impl::accept() {
    // The new socket gets a strand of its own, so the callbacks of one session run one at a time
    // even with several network threads.
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (!stopping && ec != net::error::operation_aborted) {
                accept();
            }
            return;
        }
        // Only this callback raises the count and one accept is pending at a time, so the limit is
        // not passed. Over it, the client is disconnected without an answer.
        if (connections >= options.connectionLimit) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            ++connections;
            beast::error_code ignored;
            std::string address = socket.remote_endpoint(ignored).address().to_string();
            if (tls) {
                std::make_shared<Session<true>>(std::move(socket), *this, std::move(address))
                    ->start();
            } else {
                std::make_shared<Session<false>>(std::move(socket), *this, std::move(address))
                    ->start();
            }
        }
        accept();
    });
}

// The exchange lets only the first call through, so the deadline is set once. Closing the acceptor
// makes the pending accept fail, and with stopping already set its callback does not start
// another.
void HttpServer::Impl::beginStop() {
    if (stopping.exchange(true)) {
        return;
    }
    beast::error_code ignored;
    acceptor.close(ignored);
    drainDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.drainSeconds);
    drainTimer.emplace(io);
    checkDrained();
}

// Looks again every 20 ms until no answer is outstanding or the deadline has passed. io.stop()
// then makes every io.run() return, without waiting for idle connections.
void HttpServer::Impl::checkDrained() {
    if (inFlight == 0 || std::chrono::steady_clock::now() >= drainDeadline) {
        io.stop();
        return;
    }
    drainTimer->expires_after(std::chrono::milliseconds(20));
    drainTimer->async_wait([this](beast::error_code) { checkDrained(); });
}

HttpServer::HttpServer(const HttpServerOptions& options, HttpHandler handler)
    : impl_(std::make_unique<Impl>(options, std::move(handler))) {
    // Either file name turns TLS on, so giving just one is an error and does not fall back to
    // plain HTTP.
    if (!options.tlsCertFile.empty() || !options.tlsKeyFile.empty()) {
        if (options.tlsCertFile.empty() || options.tlsKeyFile.empty()) {
            throw std::runtime_error("--tls-cert and --tls-key go together");
        }
        impl_->tls.emplace(ssl::context::tls_server);
        impl_->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                                ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        beast::error_code ec;
        impl_->tls->use_certificate_chain_file(options.tlsCertFile, ec);
        if (ec) {
            throw std::runtime_error("cannot use the certificate " + options.tlsCertFile + ": " +
                                     ec.message());
        }
        // Loaded after the certificate, so that OpenSSL can reject a key that does not belong to
        // it.
        impl_->tls->use_private_key_file(options.tlsKeyFile, ssl::context::pem, ec);
        if (ec) {
            throw std::runtime_error("cannot use the key " + options.tlsKeyFile + ": " +
                                     ec.message());
        }
    }
    beast::error_code ec;
    net::ip::address address = net::ip::make_address(options.host, ec);
    if (ec) {
        throw std::runtime_error("'" + options.host + "' is not an IP address");
    }
    tcp::endpoint endpoint(address, options.port);
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        // Must come before bind: it lets a restarted server take the port while old connections
        // linger in TIME_WAIT.
        impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
        impl_->acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        throw std::runtime_error("cannot listen on " + options.host + ":" +
                                 std::to_string(options.port) + ": " + ec.message());
    }
}

HttpServer::~HttpServer() = default;

uint16_t HttpServer::port() const {
    // Asks the bound socket, so with port 0 in the options it gives the port the system chose.
    return impl_->acceptor.local_endpoint().port();
}

void HttpServer::run() {
    Impl& impl = *impl_;
    impl.signals.async_wait([&impl](beast::error_code ec, int) {
        if (!ec) {
            impl.beginStop();
        }
    });
    impl.accept();
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread runs io as well: with networkThreads at 2, one thread
    // is added.
    for (size_t i = 1; i < impl.options.networkThreads; ++i) {
        threads.emplace_back([&impl] { impl.io.run(); });
    }
    impl.io.run();
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Handlers still running past the drain time finish before the store closes.
    impl.readLane.join();
    impl.loginLane.join();
}

}  // namespace brisquel::server
