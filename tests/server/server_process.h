// The built brisquel-server for end-to-end tests: its commands run to their end, or `serve`
// started on 127.0.0.1 (a free port) and stopped again; plain HTTP requests through libcurl;
// a test certificate authority and a server certificate for 127.0.0.1 made with openssl.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace brisquel::testing {

struct Ran {
    int status = -1;  // exit status; -1 when killed or not started
    std::string out;
    std::string err;
};

// Runs `program args...` with the environment plus `env` ("NAME=value"), stdin from
// /dev/null, in a new session (no terminal); its outputs go through files in `scratch`.
Ran runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& scratch, const std::vector<std::string>& env = {});

// A plain TCP connection to 127.0.0.1:`port` (close-on-exec); -1 when it is refused.
int connectLocal(int port);

std::string serverProgram();
std::string clientProgram();

class ServerProcess {
  public:
    // Starts `brisquel-server --database URL serve --listen 127.0.0.1:0 extra...`.
    ServerProcess(const std::string& database, const std::string& scratch,
                  const std::vector<std::string>& extra = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // "http(s)://127.0.0.1:PORT" + path
    std::string url(const std::string& path) const;

    // Sends the signal and waits for the end; the exit status, 128 + the signal that ended it, or
    // -1 when there was no process.
    int stop(int signal);
    std::string errors() const;

  private:
    std::string scheme_ = "http";
    std::string errPath_;
    pid_t pid_ = -1;
    int port_ = 0;
};

struct HttpAnswer {
    long status = 0;  // 0: no answer
    std::string body;
    std::string contentType;
};

struct HttpCall {
    std::string method = "GET";
    std::string url;
    std::string body;
    std::string caFile;
    std::string basicLogin;  // "user:password"
    long timeoutMs = 20000;
};

HttpAnswer httpCall(const HttpCall& call);

// Makes ca.pem, server.pem and server-key.pem in `directory`; false when openssl failed.
bool makeTestCertificates(const std::string& directory);

}  // namespace brisquel::testing
