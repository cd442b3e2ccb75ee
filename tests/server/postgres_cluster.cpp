/*
 * Each command runs as a child process through runLogged, which appends its output to commands.log
 * in the cluster's temporary folder. The constructor finds the programs, makes the folder, runs
 * initdb and then tries pg_ctl on up to five ports; a step that fails sets error_ and leaves
 * running_ false. Call createDatabase only once ok() is true, because it needs the port of a
 * running server. The destructor stops the server before it deletes the folder.
 */
#include "server/postgres_cluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "upload/form_server.h"

extern char** environ;

namespace brisquel::testing {
namespace {

constexpr const char* Owner = "nobody";

// The newest installed server's programs folder, or "".
std::string postgresBin() {
    std::vector<std::string> found;
    std::error_code ignored;
    // With an error code passed, a missing folder gives an empty iteration instead of an
    // exception, so the result is "".
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
        if (std::filesystem::exists(entry.path() / "bin" / "initdb")) {
            found.push_back((entry.path() / "bin").string());
        }
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? "" : found.back();
}

int runLogged(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    // posix_spawnp wants writable char pointers, so they point into this copy, which must outlive
    // the call and not change size.
    for (std::string& arg : args) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Standard error joins standard output after descriptor 1 has been opened on the log; the
    // actions run in the order they were added.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    // A child ended by a signal has no exit status and counts as -1, like one that could not be
    // started.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace

bool PostgresCluster::runAsOwner(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (geteuid() == 0) {
        argv = {"runuser", "-u", Owner, "--"};
    }
    argv.push_back(bin_ + "/" + program);
    argv.insert(argv.end(), args.begin(), args.end());
    return runLogged(argv, directory_ + "/commands.log") == 0;
}

PostgresCluster::PostgresCluster() {
    bin_ = postgresBin();
    if (bin_.empty()) {
        error_ = "no PostgreSQL server under /usr/lib/postgresql (scripts/setup.sh installs it)";
        return;
    }
    char pattern[] = "/tmp/brisquel-pg-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        error_ = "no temporary folder";
        return;
    }
    directory_ = pattern;
    if (geteuid() == 0) {
        passwd* owner = getpwnam(Owner);
        // The folder belongs to root at first; initdb runs as Owner and could not write there
        // without this.
        if (owner == nullptr || chown(directory_.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
            error_ = std::string("cannot hand the folder to ") + Owner;
            return;
        }
    }
    chmod(directory_.c_str(), 0700);
    const std::string data = directory_ + "/data";
    if (!runAsOwner("initdb", {"-D", data, "-U", "brisquel", "-A", "trust", "-E", "UTF8",
                               "--no-sync", "--no-instructions"})) {
        error_ = "initdb failed; see " + directory_ + "/commands.log";
        return;
    }
    // The port is free now; a clash with another starter makes pg_ctl fail, and we try again.
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
        port_ = unusedPort();
        // With fsync off a commit survives the death of a server process but not of the machine,
        // which is enough for a throw-away cluster.
        std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
                              " -c unix_socket_directories=" + directory_ +
                              " -c fsync=off -c max_connections=200";
        running_ = runAsOwner("pg_ctl", {"-D", data, "-o", options, "-l",
                                         directory_ + "/server.log", "-w", "-t", "60", "start"});
    }
    if (!running_) {
        error_ = "pg_ctl start failed; see " + directory_ + "/server.log";
    }
}

PostgresCluster::~PostgresCluster() {
    if (running_) {
        // Immediate mode skips the orderly shutdown, as the data is about to be deleted.
        runAsOwner("pg_ctl", {"-D", directory_ + "/data", "-m", "immediate", "-w", "stop"});
    }
    // After a failed start the folder stays, because error_ points to the logs in it.
    if (!directory_.empty() && error_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

std::string PostgresCluster::createDatabase(const std::string& name) {
    if (!runAsOwner("createdb",
                    {"-h", "127.0.0.1", "-p", std::to_string(port_), "-U", "brisquel", name})) {
        return "";
    }
    return "postgresql://brisquel@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

}  // namespace brisquel::testing
