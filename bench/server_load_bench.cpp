// Load on the results server: uploaders sending the body of a whole run, API readers, and idle
// connections that trickle a header byte now and then, all at once and all to 127.0.0.1, on
// SQLite and on PostgreSQL. Bounded in time and in uploads. Prints uploads per second and the
// p50 and p99 latency of each kind of request; a readers-only phase first gives the reads'
// figures without uploads, so that reads waiting behind password checks would show.
//
//   bench_server_load [--store sqlite|postgresql|both] [--seconds N] [--max-uploads N]
//                     [--uploaders N] [--readers N] [--idle N] [--report RUN.json]
#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/catalogue.h"
#include "core/results_store.h"
#include "server/postgres_cluster.h"
#include "server/sample_upload.h"
#include "server/server_process.h"
#include "upload/device_info.h"
#include "upload/form_body.h"
#include "upload/upload.h"

using namespace brisquel;
using Clock = std::chrono::steady_clock;

namespace {

// Defaults for a run without arguments. main clamps the numbers before they land here, so runStore
// uses them as they are. An empty report means the model run is generated instead of read from a
// file.
struct Options {
    std::string store = "both";
    int seconds = 20;
    int maxUploads = 20000;
    int uploaders = 64;
    int readers = 64;
    int idle = 100;
    std::string report;
};

// A run as the program saves it (`brisquel run --json`), read back into a store.
bool storeFromReport(const std::string& path, ResultsStore& store) {
    std::ifstream in(path);
    // With exceptions turned off, malformed JSON comes back as a discarded value. A file that
    // could not be opened reads as empty input and ends the same way, so both give false.
    nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
    if (report.is_discarded()) {
        return false;
    }
    store.screenWidth = report["screen"]["width"];
    store.screenHeight = report["screen"]["height"];
    // These loops walk the same label tables that name the values in the report, so each value
    // lands at the index its table gives it, whatever order the JSON keeps its keys in.
    for (int i = 0; i < GL_STRING_COUNT; ++i) {
        store.glStrings[i] = report["gl"]["strings"][GlStringTable[i].label];
    }
    for (int i = 0; i < GL_INTEGER_COUNT; ++i) {
        store.glIntegers[i] = report["gl"]["integers"][GlIntegerTable[i].label];
    }
    for (int i = 0; i < GL_PAIR_COUNT; ++i) {
        store.glRangeFirst[i] = report["gl"]["pairs"][GlPairTable[i].firstLabel];
        store.glRangeSecond[i] = report["gl"]["pairs"][GlPairTable[i].secondLabel];
    }
    for (int i = 0; i < EGL_STRING_COUNT; ++i) {
        store.eglStrings[i] = report["egl"]["strings"][EglStringTable[i].label];
    }
    for (const nlohmann::json& config : report["egl"]["configs"]) {
        EglConfigRecord record{};
        for (int a = 0; a < EGL_ATTRIBUTE_COUNT; ++a) {
            record[static_cast<size_t>(a)] = config[EglAttributeTable[a].label];
        }
        store.configs.push_back(record);
    }
    // The count is taken from the vector just filled, so the two agree however many configurations
    // the report holds.
    store.configCount = static_cast<int32_t>(store.configs.size());
    store.selectedConfig = report["egl"]["selectedConfig"];
    for (const nlohmann::json& r : report["results"]) {
        appendResult(store, makeResult(r["testId"], r["kind"], r["errorCode"], r["reserved"],
                                       r["durationMs"], r["value"]));
    }
    return true;
}

// Without a report: every catalogue test with a plausible result, 70 configurations.
ResultsStore generatedStore() {
    testing::SampleRun run;
    run.results.clear();
    for (const CatalogueEntry& entry : catalogueTests()) {
        // The last number differs from test to test: test 100 gets 1100 and test 205 would get
        // 1205.
        run.results.push_back({entry.id, entry.id >= 900 ? 8 : 7, 1000 + entry.id});
    }
    ResultsStore store = testing::sampleStore(run);
    // The last configuration is copied and its first attribute then set to the new size, so the
    // copies carry the numbers up to 70 and differ from one another. back() needs the sample store
    // to start with at least one configuration.
    while (store.configs.size() < 70) {
        store.configs.push_back(store.configs.back());
        store.configs.back()[0] = static_cast<int32_t>(store.configs.size());
    }
    store.configCount = 70;
    return store;
}

// Builds one upload from the model, which every uploader thread shares and only reads; the changes
// go into a local store. The account number picks the user name and password, which must match
// those runStore registers: account 3 logs in as load3 with "password 3". With a first value of
// 1100, serial 25 sends 1125 and leaves the other results as they were.
std::string bodyFor(const ResultsStore& model, int account, int serial) {
    ResultsStore store = storeFactsOf(model);
    for (int i = 0; i < model.resultCount; ++i) {
        const TestResult& r = *model.results[static_cast<size_t>(i)];
        // Each upload a different run: the first result moves by the serial number.
        appendResult(store, makeResult(r.testId, r.kind, r.errorCode, r.reserved, r.durationMs,
                                       r.value + (i == 0 ? serial : 0)));
    }
    DeviceInfo device;
    device.deviceId = "bench" + std::to_string(account);
    device.deviceName = "Load generator";
    device.platformName = "Debian GNU/Linux 12 (bookworm)";
    device.cpuName = "CPU";
    device.totalMemory = 8ull << 30;
    device.freeMemory = 1ull << 30;
    device.processorCount = 4;
    LoginFields login;
    login.userName = "load" + std::to_string(account);
    login.password = SecretText("password " + std::to_string(account));
    // Eight accounts share five device names, so accounts 0 and 5 both send "Bench board 0".
    login.deviceName = "Bench board " + std::to_string(account % 5);
    // The view points into a temporary body that is gone at the end of this statement, so the text
    // is copied into a string first.
    return std::string(buildUploadBody(store, device, login).view());
}

// Collects the times of one kind of request from many threads. Only requests answered with 200 put
// a time in ms; the others raise failures, which is atomic and needs no lock. report reads and
// sorts ms without taking the mutex, so it may run only after the threads that call add have been
// joined.
struct Latencies {
    std::mutex mutex;
    std::vector<double> ms;
    std::atomic<long> failures{0};
    void add(double value) {
        std::lock_guard lock(mutex);
        ms.push_back(value);
    }
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    // libcurl takes any other count than the one it passed in as a write error and aborts the
    // transfer.
    return size * count;
}

// One keep-alive connection per worker, as a browser or the client library would use.
class Client {
  public:
    // The handle keeps the address of body_, so a Client has to stay where it was built. Signals
    // are off because many threads use libcurl at once, and the "*" keeps a proxy set in the
    // environment out of local requests. After 60 seconds a request is given up and counts as
    // failed.
    Client() : curl_(curl_easy_init()) {
        curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 60000L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
    }
    ~Client() { curl_easy_cleanup(curl_); }
    long get(const std::string& url) {
        // Set on each call because the handle keeps its options, and an earlier post would
        // otherwise leave it sending POST.
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        return perform(url);
    }
    long post(const std::string& url, const std::string& data) {
        // libcurl keeps only the pointer, so data must live until perform returns; the call
        // blocks, so the caller's string does. The explicit size spares libcurl from looking for a
        // terminating zero.
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, data.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
        return perform(url);
    }
    const std::string& body() const { return body_; }

  private:
    // Returns the HTTP status, or 0 when no complete answer came (connection refused, cut off or
    // timed out), so callers need only compare with 200. body_ is emptied first and holds the
    // latest answer alone.
    long perform(const std::string& url) {
        body_.clear();
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        long status = 0;
        if (curl_easy_perform(curl_) == CURLE_OK) {
            curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        }
        return status;
    }
    CURL* curl_;
    std::string body_;
};

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Connections that open, send a few header bytes, then one more byte a second.
void slowClients(int count, int port, const std::atomic<bool>& stop, std::atomic<long>& closed) {
    // -1 marks a slot without a connection. Such slots are tried again on every round, so the
    // first round opens them all and a failed connect is made good later.
    std::vector<int> sockets(static_cast<size_t>(count), -1);
    auto open = [&] {
        const int fd = testing::connectLocal(port);
        if (fd < 0) {
            return -1;
        }
        // The text stops inside a header value and no blank line ever follows, so the request
        // stays unfinished and the server has to go on waiting for it. The size less one leaves
        // out the terminating zero.
        const char start[] = "GET /api/v1/uploads HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the whole benchmark.
        if (send(fd, start, sizeof start - 1, MSG_NOSIGNAL) < 0) {
            close(fd);
            return -1;
        }
        return fd;
    };
    while (!stop) {
        for (int& fd : sockets) {
            if (fd < 0) {
                fd = open();
            } else if (send(fd, "a", 1, MSG_NOSIGNAL) != 1) {
                // A byte that cannot be sent is taken as the server having dropped the connection.
                // It is counted and replaced at once, which keeps the number of idle connections
                // near the one asked for.
                close(fd);
                ++closed;
                fd = open();
            }
        }
        // One second between bytes, slept in ten slices so that a stop is noticed within about a
        // tenth of a second.
        for (int i = 0; i < 10 && !stop; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    for (int fd : sockets) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void report(const char* what, Latencies& latencies) {
    std::vector<double>& ms = latencies.ms;
    std::sort(ms.begin(), ms.end());
    auto at = [&](double p) {
        // The index is the fraction of the count rounded down and held to the last element: of 200
        // times, p50 is at index 100 and p99 at index 198. With no times at all it gives 0.
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(p * static_cast<double>(ms.size())))];
    };
    std::printf("  %-22s %7zu requests  p50 %8.1f ms  p99 %8.1f ms  failed %ld\n", what, ms.size(),
                at(0.50), at(0.99), latencies.failures.load());
}

struct Phase {
    double seconds = 0;
    long uploads = 0;
};

// Measures one store from an empty database to the printed figures: register accounts, start the
// server, seed it, run readers and idle connections alone, add the uploaders, then stop all in
// turn. A failed set-up returns early, and main goes on with the next store.
void runStore(const std::string& kind, const Options& options, const ResultsStore& model) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and is
    // copied only afterwards.
    char pattern[] = "/tmp/brisquel-load-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return;
    }
    const std::string dir = pattern;
    // Declared before the server, so it is destroyed after it and the database outlives the
    // process using it.
    std::unique_ptr<testing::PostgresCluster> cluster;
    std::string database = "sqlite:" + dir + "/results.db";
    if (kind == "postgresql") {
        cluster = std::make_unique<testing::PostgresCluster>();
        if (!cluster->ok()) {
            std::fprintf(stderr, "PostgreSQL: %s\n", cluster->error().c_str());
            return;
        }
        database = cluster->createDatabase("load");
    }
    const int accounts = 8;
    for (int a = 0; a < accounts; ++a) {
        const std::string file = dir + "/password";
        // The temporary stream is flushed and closed at the end of this statement, so the program
        // started next finds the whole password in the file. Each account overwrites the file of
        // the one before.
        std::ofstream(file) << "password " << a << "\n";
        testing::runProgram(testing::serverProgram(),
                            {"--database", database, "user", "add", "load" + std::to_string(a),
                             "--password-file", file},
                            dir);
    }
    testing::ServerProcess server(database, dir);
    if (!server.ok()) {
        std::fprintf(stderr, "the server did not start: %s\n", server.errors().c_str());
        return;
    }
    const std::string uploadUrl = server.url("/glupload.jsp");
    const std::string sampleTest =
        model.resultCount > 0 ? std::to_string(model.results[0]->testId) : "100";

    // A few uploads first, so the readers have something to read.
    std::atomic<int> serial{0};
    std::atomic<long> lastId{0};
    {
        // The block closes this connection before anything is measured. These 20 uploads take
        // serials 0 to 19 from the shared counter, so they count towards --max-uploads.
        Client client;
        for (int i = 0; i < 20; ++i) {
            int n = serial++;
            if (client.post(uploadUrl, bodyFor(model, n % accounts, n)) == 200) {
                // The id is read as the last word of the answer: a body ending in " 42" gives 42.
                // Without a space, rfind returns npos, adding one wraps to 0, and the whole body
                // is parsed.
                lastId = std::atol(client.body().c_str() + client.body().rfind(' ') + 1);
            }
        }
    }

    Latencies uploads, lists, singles, summaries;
    Latencies baseLists, baseSingles, baseSummaries;
    std::atomic<bool> stopReaders{false}, stopUploads{false}, stopSlow{false};
    std::atomic<bool> loaded{false};
    std::atomic<long> slowClosed{0};

    auto reader = [&](int seed) {
        Client client;
        std::mt19937 random(static_cast<unsigned>(seed));
        for (int i = 0; !stopReaders; ++i) {
            // Read once before the request, so a read that began before the uploads is booked in
            // the reads-only figures even if it ends among them.
            bool full = loaded;
            Latencies& list = full ? lists : baseLists;
            Latencies& single = full ? singles : baseSingles;
            Latencies& summary = full ? summaries : baseSummaries;
            Clock::time_point start = Clock::now();
            long status = 0;
            Latencies* into = nullptr;
            switch (i % 3) {
                case 0:
                    status = client.get(server.url("/api/v1/uploads?limit=50"));
                    into = &list;
                    break;
                case 1: {
                    // lastId is 0 until an upload succeeds, and max keeps the modulo from dividing
                    // by zero. With lastId at 20 the ids drawn are 1 to 20.
                    long id = 1 + static_cast<long>(random() % static_cast<unsigned>(std::max(1L, lastId.load())));
                    status = client.get(server.url("/api/v1/uploads/" + std::to_string(id)));
                    into = &single;
                    break;
                }
                default:
                    status = client.get(server.url("/api/v1/tests/" + sampleTest + "/summary"));
                    into = &summary;
                    break;
            }
            if (status == 200) {
                into->add(since(start));
            } else {
                ++into->failures;
            }
        }
    };
    auto uploader = [&] {
        Client client;
        while (!stopUploads) {
            // The atomic increment gives each upload a serial of its own across all threads. A
            // thread that draws one at or past the limit stops without sending.
            int n = serial++;
            if (n >= options.maxUploads) {
                return;
            }
            // Built before the clock starts, so the time covers the request and not the making of
            // the form.
            std::string body = bodyFor(model, n % accounts, n);
            Clock::time_point start = Clock::now();
            long status = client.post(uploadUrl, body);
            if (status == 200) {
                uploads.add(since(start));
                lastId = std::max(lastId.load(), std::atol(client.body().c_str() + client.body().rfind(' ') + 1));
            } else {
                ++uploads.failures;
            }
        }
    };

    // std::thread copies its arguments, so the atomics are passed by reference wrappers to be the
    // same objects this function sets and reads.
    std::thread slow(slowClients, options.idle, server.port(), std::cref(stopSlow), std::ref(slowClosed));
    std::vector<std::thread> readers;
    for (int i = 0; i < options.readers; ++i) {
        readers.emplace_back(reader, i);
    }
    // Readers and idle connections alone.
    std::this_thread::sleep_for(std::chrono::seconds(std::max(2, options.seconds / 4)));
    loaded = true;
    Clock::time_point start = Clock::now();
    std::vector<std::thread> uploaders;
    for (int i = 0; i < options.uploaders; ++i) {
        uploaders.emplace_back(uploader);
    }
    // Ends at the time limit or once the serials are used up, whichever comes first.
    while (since(start) < options.seconds * 1000.0 && serial < options.maxUploads) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stopUploads = true;
    for (std::thread& t : uploaders) {
        t.join();
    }
    // Taken after the uploaders have joined, so uploads still under way at the deadline count in
    // both the number and the time. The readers stop only after this, which keeps them under load
    // to the last upload.
    const double elapsed = since(start) / 1000.0;
    stopReaders = true;
    for (std::thread& t : readers) {
        t.join();
    }
    stopSlow = true;
    slow.join();
    server.stop(SIGTERM);

    std::printf("%s: %d uploaders, %d readers, %d slow idle connections, %.1f s of uploads, body %zu bytes\n",
                kind.c_str(), options.uploaders, options.readers, options.idle, elapsed,
                bodyFor(model, 0, 0).size());
    std::printf("  uploads per second     %.1f\n", static_cast<double>(uploads.ms.size()) / elapsed);
    report("upload", uploads);
    report("list (under uploads)", lists);
    report("upload page (under)", singles);
    report("summary (under)", summaries);
    report("list (reads only)", baseLists);
    report("upload page (only)", baseSingles);
    report("summary (reads only)", baseSummaries);
    std::printf("  slow connections closed by the server: %ld\n", slowClosed.load());
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // end the run before the next store.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Options come as name and value, hence the step of two. atoi gives 0 for text that is no
    // number and clamp raises that to the lower bound, so "--seconds x" runs for 1 second.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        std::string value = argv[i + 1];
        if (name == "--store") {
            options.store = value;
        } else if (name == "--seconds") {
            options.seconds = std::clamp(std::atoi(value.c_str()), 1, 600);
        } else if (name == "--max-uploads") {
            options.maxUploads = std::clamp(std::atoi(value.c_str()), 1, 1000000);
        } else if (name == "--uploaders") {
            options.uploaders = std::clamp(std::atoi(value.c_str()), 0, 512);
        } else if (name == "--readers") {
            options.readers = std::clamp(std::atoi(value.c_str()), 0, 512);
        } else if (name == "--idle") {
            options.idle = std::clamp(std::atoi(value.c_str()), 0, 800);
        } else if (name == "--report") {
            options.report = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    // Global set-up belongs here, before any thread exists; the first easy handle would otherwise
    // do it from inside the run. The environment is changed at this point for the same reason, and
    // the child processes inherit it.
    curl_global_init(CURL_GLOBAL_ALL);
    setenv("no_proxy", "*", 1);
    ResultsStore model;
    if (!options.report.empty()) {
        if (!storeFromReport(options.report, model)) {
            std::fprintf(stderr, "cannot read the report %s\n", options.report.c_str());
            return 1;
        }
    } else {
        model = generatedStore();
    }
    for (const std::string& kind : {std::string("sqlite"), std::string("postgresql")}) {
        if (options.store == "both" || options.store == kind) {
            runStore(kind, options, model);
        }
    }
    return 0;
}
