/*
 * Runs a Python form server as a child process, so that a test can send real requests over
 * loopback. The constructor prepares a temporary folder and, for TLS, a certificate, then starts
 * the child and reads its port from a pipe. The child records requests in that folder, where
 * requests() finds them, and the destructor stops the child before deleting it. A failed step
 * leaves the port at 0, so tests check ok() before using the address.
 */
#include "upload/form_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace brisquel::testing {
namespace {

// Limits each wait for output, not the whole start.
constexpr int StartTimeoutMs = 20000;

std::string sourceDir() {
    const char* dir = std::getenv("BRISQUEL_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

// The pointers lead into `args`, which must stay alive and unchanged until the spawn.
std::vector<char*> argvPointers(std::vector<std::string>& args) {
    std::vector<char*> pointers;
    for (std::string& arg : args) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

void keepRequestsLocal() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(name);
    }
    // Lasts for the whole process and is inherited by the children started later.
    setenv("no_proxy", "*", 1);
}

// -1 covers both a failed start and an end by signal.
int runQuietly(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    std::vector<char*> pointers = argvPointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

FormServer::FormServer(const FormServerOptions& options) {
    keepRequestsLocal();
    // mkdtemp writes the final name into this array.
    char pattern[] = "/tmp/brisquel-upload-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return;
    }
    directory_ = pattern;
    std::vector<std::string> args = {
        "python3",          sourceDir() + "/tests/upload/form_server.py",
        "--record",         directory_ + "/requests.jsonl",
        "--status",         std::to_string(options.status),
        "--body",           options.body,
        "--body-repeat",    std::to_string(options.bodyRepeat),
        "--content-length", options.contentLength,
        "--trickle-ms",     std::to_string(options.trickleMs)};
    if (options.hang) {
        args.push_back("--hang");
    }
    if (options.close) {
        args.push_back("--close");
    }
    if (options.tls) {
        std::string cert = certificateFile();
        std::string key = directory_ + "/key.pem";
        // Clients check an IP address against subjectAltName, and -nodes leaves the key without a
        // passphrase to ask for.
        int made = runQuietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                               "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                               "-addext", "subjectAltName=IP:127.0.0.1"});
        if (made != 0) {
            return;
        }
        args.insert(args.end(), {"--cert", cert, "--key", key});
    }

    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return;
    }
    std::vector<char*> pointers = argvPointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this end stayed open here, a child that died early would never show as end of file.
    close(pipeFds[1]);
    if (spawned != 0) {
        // The pid is unspecified after a failed spawn; -1 keeps the destructor from signalling it.
        pid_ = -1;
        close(pipeFds[0]);
        return;
    }
    // The first line is the port.
    std::string line;
    pollfd waitFor{pipeFds[0], POLLIN, 0};
    // The line may arrive in pieces, so reading goes on until its line break.
    while (line.find('\n') == std::string::npos && poll(&waitFor, 1, StartTimeoutMs) > 0) {
        char buffer[64];
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    // Empty output gives 0, which ok() reports as failure.
    port_ = std::atoi(line.c_str());
}

FormServer::~FormServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (!directory_.empty()) {
        // With an error code, remove_all reports failure without throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

// The scheme is http even with tls; such tests build their address from port().
std::string FormServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// A missing file gives an empty list; an incomplete line makes parse throw.
std::vector<nlohmann::json> FormServer::requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(directory_ + "/requests.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(nlohmann::json::parse(line));
    }
    return out;
}

// Binding to port 0 lets the kernel choose. Another process may take the port after the close; 0
// means failure.
int unusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Fields are [name, value] pairs. The pointer leads into `request`, which must outlive it.
const nlohmann::json* recordedField(const nlohmann::json& request, const std::string& name) {
    for (const nlohmann::json& field : request.at("fields")) {
        if (field.at(0) == name) {
            return &field.at(1);
        }
    }
    return nullptr;
}

}  // namespace brisquel::testing
