// Starts tests/upload/form_server.py on 127.0.0.1 for one test and reads back what it
// received. The server is a real HTTP(S) server with the standard library's form parser.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace brisquel::testing {

struct FormServerOptions {
    int status = 200;
    std::string body;
    int bodyRepeat = 1;
    std::string contentLength = "auto";  // "auto", "none" or a number
    bool hang = false;                   // read the request and never answer
    bool close = false;                  // read the request, close without an answer
    int trickleMs = 0;                   // send the body a byte at a time, this long apart
    bool tls = false;                    // HTTPS with a self-signed certificate made now
};

class FormServer {
  public:
    explicit FormServer(const FormServerOptions& options = {});
    ~FormServer();
    FormServer(const FormServer&) = delete;
    FormServer& operator=(const FormServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string url(const std::string& path = "/glupload.jsp") const;
    // With tls: the server's self-signed certificate (PEM), to trust as an authority.
    std::string certificateFile() const { return directory_ + "/cert.pem"; }

    // Every request received so far, oldest first.
    std::vector<nlohmann::json> requests() const;

  private:
    std::string directory_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A loopback port nothing listens on (just released by the kernel).
int unusedPort();

// Runs a program to its end with stdout and stderr discarded; its exit status, or -1.
int runQuietly(const std::vector<std::string>& argv);

// The value of the first field named `name` in a recorded request, or nullptr.
const nlohmann::json* recordedField(const nlohmann::json& request, const std::string& name);

// Clears the proxy settings of the environment so that requests stay on loopback.
void keepRequestsLocal();

}  // namespace brisquel::testing
