// brisquel-server: the results server that `brisquel run --send` and `brisquel send` upload to,
// with its read API, and the commands that manage its accounts and its database.
#include <sodium.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/exit_status.h"
#include "server/accounts.h"
#include "server/http_server.h"
#include "server/password_input.h"
#include "server/routes.h"
#include "server/text_values.h"
#include "server/store.h"

namespace brisquel::server {
namespace {

constexpr int ExitOk = EXIT_OK;
constexpr int ExitFailed = EXIT_FAILURE_GENERIC;
constexpr int ExitBadArguments = EXIT_BAD_ARGUMENTS;

constexpr const char* DefaultDatabase = "sqlite:brisquel-results.db";

// Splits at the last colon, since an IPv6 host has colons of its own: [::1]:8080 gives host ::1
// and port 8080. On failure it sets error and leaves options as it was.
bool splitListen(const std::string& listen, HttpServerOptions& options, std::string& error) {
    size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        error = "--listen wants HOST:PORT, as in 127.0.0.1:8080";
        return false;
    }
    std::string host = listen.substr(0, colon);
    // Only brackets with something between them are taken off; the listening line in serve puts
    // them back for a host with a colon.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    int port = -1;
    try {
        size_t used = 0;
        port = std::stoi(listen.substr(colon + 1), &used);
        // stoi stops at the first character that is not a digit, so what it used is compared with
        // the length after the colon: for 80x it used 2 of 3 characters and the port is refused.
        if (used != listen.size() - colon - 1) {
            port = -1;
        }
    } catch (const std::exception&) {
        port = -1;
    }
    // The failures above all arrive here as -1. Port 0 passes: the system then picks a free port,
    // which serve prints.
    if (port < 0 || port > 65535) {
        error = "the port of --listen must be 0 to 65535";
        return false;
    }
    options.host = host;
    options.port = static_cast<uint16_t>(port);
    return true;
}

// Many idle connections each hold a descriptor: allow as many as the system lets us.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // Only the soft limit goes up, which needs no privilege while it stays within the hard
        // one. A failure is ignored, and the server then runs with the limit it has.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// What the options of the serve command fill in; one not given on the command line keeps the
// default set here. Zero in loginThreads or readThreads lets serve work out the number from the
// cores.
struct ServeOptions {
    std::string listen = "127.0.0.1:8080";
    std::string tlsCert;
    std::string tlsKey;
    size_t loginThreads = 0;
    size_t readThreads = 0;
    int requestTimeoutSeconds = 20;
    int drainSeconds = 10;
    bool openRegistration = false;
};

// Blocks in server.run and returns the exit status; what the store or the server throws is left
// for run to report. Locals are destroyed in reverse order, so the server goes before the login
// checker and the store that its routes were given.
int serve(const std::string& database, const ServeOptions& serveOptions) {
    HttpServerOptions options;
    std::string error;
    if (!splitListen(serveOptions.listen, options, error)) {
        std::fprintf(stderr, "brisquel-server: %s\n", error.c_str());
        return ExitBadArguments;
    }
    // hardware_concurrency may return 0 when the count is not known; that is taken as one core.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    options.tlsCertFile = serveOptions.tlsCert;
    options.tlsKeyFile = serveOptions.tlsKey;
    // On 2 cores the defaults come to 4 read threads and 2 login threads, on 16 cores to 16 and 8.
    options.readThreads =
        serveOptions.readThreads > 0 ? serveOptions.readThreads : std::max<size_t>(4, cores);
    options.loginThreads =
        serveOptions.loginThreads > 0 ? serveOptions.loginThreads : std::max<size_t>(2, cores / 2);
    options.requestTimeoutSeconds = serveOptions.requestTimeoutSeconds;
    options.drainSeconds = serveOptions.drainSeconds;
    raiseDescriptorLimit();
    std::unique_ptr<Store> store = openStore(database);
    // Done before the server is built, so that no request meets an old schema.
    store->migrate();
    LoginChecker logins(*store, options.loginThreads);
    WebOptions web;
    web.openRegistration = serveOptions.openRegistration;
    HttpServer server(options, makeRoutes(*store, logins, web));
    // The first line says where we listen (with the port chosen when asked for port 0).
    std::printf("brisquel-server: listening on %s://%s:%u\n",
                options.tlsCertFile.empty() ? "http" : "https",
                options.host.find(':') != std::string::npos ? ("[" + options.host + "]").c_str()
                                                            : options.host.c_str(),
                server.port());
    // Output to a pipe or a file is held in a buffer, so without the flush a program waiting for
    // this line would not see it while the server runs.
    std::fflush(stdout);
    server.run();
    std::printf("brisquel-server: stopped\n");
    return ExitOk;
}

// Checks the name before asking for the password, so a bad name costs no typing. When the password
// step fails, the status is the one readNewPassword chose.
int userAdd(Store& store, const std::string& name, const std::string& passwordFile) {
    if (!isValidAccountName(name)) {
        std::fprintf(stderr,
                     "brisquel-server: a user name is 1 to 63 bytes without control characters "
                     "or ':'\n");
        return ExitBadArguments;
    }
    std::string password;
    std::string error;
    int status = ExitBadArguments;
    if (!readNewPassword(passwordFile, password, error, &status)) {
        std::fprintf(stderr, "brisquel-server: %s\n", error.c_str());
        return status;
    }
    std::string hash = hashPassword(password);
    // From here on only the hash is needed, so the plain text is overwritten before the database
    // is touched.
    sodium_memzero(password.data(), password.size());
    if (!store.addAccount(name, hash, unixNow())) {
        std::fprintf(stderr, "brisquel-server: user %s exists already\n", name.c_str());
        return ExitFailed;
    }
    std::printf("user %s added\n", name.c_str());
    return ExitOk;
}

// Turns the store's outcome into a message and a status. An account that still has uploads is an
// error unless withUploads is set.
int userRemove(Store& store, const std::string& name, bool withUploads) {
    switch (store.removeAccount(name, withUploads)) {
        case Store::RemoveOutcome::Removed:
            std::printf("user %s removed%s\n", name.c_str(),
                        withUploads ? " with its uploads" : "");
            return ExitOk;
        case Store::RemoveOutcome::NoSuchAccount:
            std::fprintf(stderr, "brisquel-server: no user %s\n", name.c_str());
            return ExitFailed;
        case Store::RemoveOutcome::HasUploads:
            std::fprintf(stderr,
                         "brisquel-server: user %s still has uploads; remove them too with "
                         "--with-uploads\n",
                         name.c_str());
            return ExitFailed;
    }
    return ExitFailed;
}

// Names are padded to 32 columns but not cut, so a longer one pushes the rest of its row to the
// right. Without accounts only the heading is printed.
int userList(Store& store) {
    std::vector<Account> accounts = store.listAccounts();
    std::printf("%-32s %-16s %s\n", "USER", "CREATED (UTC)", "UPLOADS");
    for (const Account& account : accounts) {
        std::printf("%-32s %-16s %lld\n", account.name.c_str(), utcMinuteText(account.createdAt).c_str(),
                    static_cast<long long>(account.uploads));
    }
    return ExitOk;
}

// Parses into local variables first and then acts on the subcommand that was found. The options
// are bound to those locals by reference, so each of them has to be alive when app.parse runs.
int run(int argc, char** argv) {
    CLI::App app{
        "The Brisquel results server: receives uploads from 'brisquel run --send' and "
        "'brisquel send', and serves them through a read API.\n"
        "Exit status: 0 done, 1 failed, 2 bad arguments.",
        "brisquel-server"};
    app.require_subcommand(1);
    std::string database = DefaultDatabase;
    app.add_option("--database", database,
                   "sqlite:PATH (created on first start) or postgresql://USER@HOST/NAME")
        ->capture_default_str();

    ServeOptions serveOptions;
    CLI::App* serveCommand = app.add_subcommand("serve", "answer uploads and API requests");
    serveCommand->add_option("--listen", serveOptions.listen, "HOST:PORT to listen on")
        ->capture_default_str();
    serveCommand
        ->add_option("--tls-cert", serveOptions.tlsCert, "certificate chain (PEM) for HTTPS")
        ->check(CLI::ExistingFile);
    serveCommand->add_flag("--open-registration", serveOptions.openRegistration,
                          "let anyone make an account on the sign-up page");
    serveCommand->add_option("--tls-key", serveOptions.tlsKey, "private key (PEM) for HTTPS")
        ->check(CLI::ExistingFile);
    serveCommand->add_option("--login-threads", serveOptions.loginThreads,
                             "password checks at once (each takes 64 MiB); default half the cores");
    serveCommand->add_option("--read-threads", serveOptions.readThreads,
                             "API requests at once; default the number of cores");
    serveCommand
        ->add_option("--request-timeout", serveOptions.requestTimeoutSeconds,
                     "seconds a client has for one request's headers and body, idle time included")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    serveCommand
        ->add_option("--drain-time", serveOptions.drainSeconds,
                     "seconds SIGTERM waits for the requests in flight")
        ->check(CLI::Range(0, 3600))
        ->capture_default_str();

    CLI::App* userCommand = app.add_subcommand("user", "manage the accounts that may upload");
    userCommand->require_subcommand(1);
    std::string name;
    std::string passwordFile;
    bool withUploads = false;
    CLI::App* addCommand = userCommand->add_subcommand("add", "add an account");
    addCommand->add_option("NAME", name, "user name")->required();
    addCommand->add_option("--password-file", passwordFile,
                           "read the password from the first line of FILE instead of asking");
    CLI::App* removeCommand = userCommand->add_subcommand("remove", "remove an account");
    removeCommand->add_option("NAME", name, "user name")->required();
    removeCommand->add_flag("--with-uploads", withUploads, "delete the account's uploads too");
    CLI::App* listCommand = userCommand->add_subcommand("list", "list the accounts");

    CLI::App* migrateCommand =
        app.add_subcommand("migrate", "bring the database's schema up to date");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // app.exit prints the help or the error. A request for help also arrives as a ParseError,
        // with status 0; the library's other codes are folded into ExitBadArguments.
        const int status = app.exit(error);
        return status == 0 ? ExitOk : ExitBadArguments;
    }
    // Has to come before libsodium is used for hashing or for the random secret in migrate. Only a
    // negative result is a failure: 1 means that it was initialised already.
    if (sodium_init() < 0) {
        std::fprintf(stderr, "brisquel-server: libsodium cannot start\n");
        return ExitFailed;
    }
    try {
        // Handled before a store is opened below, because serve opens its own after it has checked
        // the listen address.
        if (serveCommand->parsed()) {
            return serve(database, serveOptions);
        }
        std::unique_ptr<Store> store = openStore(database);
        // The remaining commands all bring the schema up to date first, so adding a user works on
        // a new database too, and the migrate command only has to print the version reached.
        store->migrate();
        if (migrateCommand->parsed()) {
            std::printf("schema version %d\n", store->schemaVersion());
            return ExitOk;
        }
        if (addCommand->parsed()) {
            return userAdd(*store, name, passwordFile);
        }
        if (removeCommand->parsed()) {
            return userRemove(*store, name, withUploads);
        }
        if (listCommand->parsed()) {
            return userList(*store);
        }
    } catch (const std::exception& error) {
        // An unknown database URL also ends here, as the StoreError of openStore, so it gives
        // status 1 and not 2.
        std::fprintf(stderr, "brisquel-server: %s\n", error.what());
        return ExitFailed;
    }
    // Not reached in practice, since require_subcommand turns a missing subcommand away while
    // parsing.
    return ExitBadArguments;
}

}  // namespace
}  // namespace brisquel::server

int main(int argc, char** argv) {
    // A peer gone (a closed socket or a closed stdout) is an error to handle, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    return brisquel::server::run(argc, argv);
}
