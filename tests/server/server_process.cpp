/*
 * Starts child programs for tests and talks to them over loopback. Both runProgram and
 * ServerProcess go through spawn(), which gives the child a filtered environment, an empty
 * standard input and a file for its errors. runProgram waits for the child and then reads its
 * output files; ServerProcess leaves it running, learns the port from its first output line over a
 * pipe, and waits for it in stop(). httpCall and connectLocal are the client side, and
 * makeTestCertificates runs openssl through runProgram.
 */
#include "server/server_process.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace brisquel::testing {
namespace {

// Limits each single wait for output, not the whole start: the time begins again after every chunk
// read.
constexpr int StartTimeoutMs = 30000;

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Entries in `extra` are appended, not merged, so an inherited variable that passes the filter
// stays in front of an extra one of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // The "=" in each prefix makes the match exact: BRISQUEL_SERVER=x is dropped, while a name
        // that merely begins with BRISQUEL_SERVER is kept.
        if (!entry.starts_with("BRISQUEL_PASSWORD=") && !entry.starts_with("BRISQUEL_SERVER=") &&
            !entry.starts_with("BRISQUEL_CA_FILE=") && !entry.starts_with("DISPLAY=") &&
            !entry.starts_with("http_proxy=") && !entry.starts_with("https_proxy=") &&
            !entry.starts_with("HTTP_PROXY=") && !entry.starts_with("HTTPS_PROXY=") &&
            !entry.starts_with("all_proxy=") && !entry.starts_with("ALL_PROXY=")) {
            environment.push_back(entry);
        }
    }
    environment.push_back("no_proxy=*");
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// The result points into `texts`, which must outlive it and must not be changed meanwhile. The
// closing null is how posix_spawn finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Returns the child's pid, or -1 when it could not be started. `outFd` stays the caller's to
// close, and `program` must be a path, since posix_spawn does not search PATH.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int outFd, const std::string& errPath) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = environmentWith(env);
    std::vector<char*> argp = pointers(argv);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, so callers can open outFd with O_CLOEXEC and the
    // child still keeps descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // On failure the value left in pid is unspecified, hence the reset to -1 that callers test
    // for.
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argp.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// libcurl calls this once per chunk, so it appends; returning any other number than the bytes
// given would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string binaryDir() {
    const char* dir = std::getenv("BRISQUEL_BINARY_DIR");
    return dir != nullptr ? dir : ".";
}

}  // namespace

int connectLocal(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string serverProgram() {
    return binaryDir() + "/brisquel-server";
}

std::string clientProgram() {
    return binaryDir() + "/brisquel";
}

// Output goes to files because nothing reads while waitpid blocks: a child filling a pipe would
// stall there for good.
Ran runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& scratch, const std::vector<std::string>& env) {
    static int serial = 0;
    const std::string base = scratch + "/run" + std::to_string(++serial);
    int out = open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Ran ran;
    pid_t pid = spawn(program, args, env, out, base + ".err");
    close(out);
    int status = 0;
    // A child ended by a signal fails WIFEXITED and keeps the default status of -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        ran.status = WEXITSTATUS(status);
    }
    ran.out = fileText(base + ".out");
    ran.err = fileText(base + ".err");
    return ran;
}

ServerProcess::ServerProcess(const std::string& database, const std::string& scratch,
                             const std::vector<std::string>& extra) {
    static int serial = 0;
    errPath_ = scratch + "/server" + std::to_string(++serial) + ".err";
    std::vector<std::string> args = {"--database", database, "serve", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    // Only a separate "--tls-cert" argument switches url() to https; a joined "--tls-cert=file"
    // would not match.
    for (const std::string& arg : extra) {
        if (arg == "--tls-cert") {
            scheme_ = "https";
        }
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = spawn(serverProgram(), args, {}, pipeFds[1], errPath_);
    // The parent's write end must be closed before reading, or a server that dies early would
    // never show as end of file and the loop would sit out its timeout.
    close(pipeFds[1]);
    // The first line names the address, with the port the system chose.
    std::string line;
    pollfd ready{pipeFds[0], POLLIN, 0};
    while (pid_ > 0 && line.find('\n') == std::string::npos &&
           poll(&ready, 1, StartTimeoutMs) > 0) {
        char buffer[128];
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        // Zero means the server closed its output without finishing a line; port_ then stays 0
        // unless the partial text held a colon and a number.
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    size_t colon = line.rfind(':');
    if (colon != std::string::npos) {
        port_ = std::atoi(line.c_str() + colon + 1);
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        stop(SIGTERM);
    }
}

int ServerProcess::stop(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, signal);
    int status = 0;
    pid_t waited = waitpid(pid_, &status, 0);
    // Forgetting the pid makes a second stop(), or the destructor, do nothing instead of
    // signalling a number the system may have given to another process.
    pid_ = -1;
    if (waited <= 0) {
        return -1;
    }
    // A server ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ServerProcess::errors() const {
    return fileText(errPath_);
}

std::string ServerProcess::url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

// A failed transfer leaves status at 0, though body may already hold the part that arrived. The
// body of the call is sent only for POST.
HttpAnswer httpCall(const HttpCall& call) {
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return answer;
    }
    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeoutMs);
    // An empty "Expect:" removes the header libcurl may add to larger posts, which would make it
    // wait for a 100 Continue.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    if (call.method == "POST") {
        // libcurl keeps this pointer without copying, so call.body must stay unchanged until the
        // transfer ends; the explicit size lets it contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(call.body.size()));
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!call.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, call.caFile.c_str());
    }
    if (!call.basicLogin.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERPWD, call.basicLogin.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        // The string belongs to the curl handle and is null without a Content-Type header, so it
        // is copied before the cleanup.
        char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        answer.contentType = type != nullptr ? type : "";
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

bool makeTestCertificates(const std::string& directory) {
    const std::string ca = directory + "/ca.pem";
    const std::string caKey = directory + "/ca-key.pem";
    const std::string key = directory + "/server-key.pem";
    const std::string request = directory + "/server.csr";
    const std::string cert = directory + "/server.pem";
    const std::string extensions = directory + "/server.ext";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it. Clients check an IP address against subjectAltName.
    std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    // The order matters: the authority's key and certificate, then the server's key and request,
    // then the signing that needs all of these but the server key.
    const std::vector<std::vector<std::string>> steps = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", caKey, "-out", ca, "-days", "2", "-subj", "/CN=Brisquel test CA"},
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
         "-out", request, "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", request, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out",
         cert, "-days", "2", "-extfile", extensions},
    };
    for (const std::vector<std::string>& step : steps) {
        if (runProgram("/usr/bin/openssl", step, directory).status != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace brisquel::testing
