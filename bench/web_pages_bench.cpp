// Server time of the results pages with many uploads: the home page, an upload's page and a
// test's page (unfiltered and filtered by renderer), median and 95th percentile over repeated
// requests, on SQLite and on a PostgreSQL cluster the benchmark starts itself. The page handler
// is called directly, so the figures are the server's own work (database and rendering),
// without the network.
//
// usage: bench_web_pages [UPLOADS] [sqlite|postgresql|both]   (default 100000 both)
//
// The uploads are written straight into the tables in one statement per table (the store's
// per-upload transactions would take far longer); every upload has its 37 results, and one in
// ten (among them every upload whose page is requested) its stored form fields as well. The
// pages' spreads are read once before the requests, as a server's background refresh keeps
// them; the time that takes is printed too, and the filtered requests by device read afresh.
#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <pqxx/pqxx>
#include <random>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "server/accounts.h"
#include "server/postgres_cluster.h"
#include "server/sample_upload.h"
#include "server/store.h"
#include "server/web_pages.h"

using namespace brisquel;
using namespace brisquel::server;

namespace {

// The fill functions number renderers and devices by modulo with these, and the filtered requests
// draw from the same ranges, so a filter names a renderer or device that the data can hold
// ("Renderer 0" to "Renderer 11").
constexpr int Renderers = 12;
constexpr int Devices = 40;
// The fill functions write account ids 1 to 50 as plain numbers, so benchmark has to add this many
// accounts to a fresh database first.
constexpr int Accounts = 50;
constexpr int Requests = 200;

// The results of every upload: each catalogue test with a kind fitting its family.
std::string resultsValues() {
    // Gives the text of an SQL VALUES list, one (position, test id, kind, base value) per test,
    // which both databases accept. If test 100 comes first it becomes "(0, 100, 7, 2000)", as 1000
    // + 100 * 10 is 2000.
    std::string values;
    int position = 0;
    for (const CatalogueEntry& entry : catalogueTests()) {
        int kind = entry.id < 400 ? 7 : entry.id < 500 ? 3 : entry.id < 600 ? 6 : entry.id < 900 ? 5 : 8;
        if (!values.empty()) {
            values += ", ";
        }
        values += "(" + std::to_string(position++) + ", " + std::to_string(entry.id) + ", " +
                  std::to_string(kind) + ", " + std::to_string(1000 + entry.id * 10) + ")";
    }
    return values;
}

// One real upload's form fields, as the client sends them, for the uploads that keep theirs.
std::vector<FormField> templateFields() {
    // The sample body goes through the server's own form parser, so the stored names and values
    // are what a real upload would leave. If it is refused the program ends, since upload pages
    // without fields would give misleading times.
    testing::SampleRun run;
    run.results.clear();
    for (const CatalogueEntry& entry : catalogueTests()) {
        run.results.push_back({entry.id, 8, 1000});
    }
    UploadForm form;
    std::string reason;
    if (!parseUploadForm(testing::sampleBody(run), form, reason)) {
        std::fprintf(stderr, "bench_web_pages: sample upload refused: %s\n", reason.c_str());
        std::exit(1);
    }
    return form.data.fields;
}

// Writes through a connection of its own beside the store's, into tables that migrate must have
// created already. Everything up to COMMIT is one transaction, so SQLite does not have to commit
// row by row.
void fillSqlite(const std::string& path, int uploads) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    auto run = [&](const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "bench_web_pages: %s\n", error);
            std::exit(1);
        }
    };
    // SQLite does not allow this setting to change inside a transaction, so it comes before BEGIN.
    // Not waiting for the disk is acceptable because the database is thrown away afterwards.
    run("PRAGMA synchronous=OFF");
    run("BEGIN");
    const std::string n = std::to_string(uploads);
    // The recursive query counts from 1 to the number of uploads and each n becomes one row.
    // Upload 123, for example, belongs to account 24 and has "Device 3", "Renderer 3" and a width
    // of 480.
    run("WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < " + n +
        ") INSERT INTO uploads (id, account_id, identity, received_at, device_name, device_id, "
        "gl_vendor, gl_renderer, gl_version, screen_width, screen_height, raw_form) SELECT n, "
        "1 + n % " + std::to_string(Accounts) + ", 'bench-' || n, 1700000000 + n, 'Device ' || (n % " +
        std::to_string(Devices) + "), 'id' || n, 'Vendor', 'Renderer ' || (n % " +
        std::to_string(Renderers) + "), 'OpenGL ES-CM 1.1', CASE n % 3 WHEN 0 THEN 480 WHEN 1 "
        "THEN 800 ELSE 1280 END, 640, '' FROM g");
    // Each value is the test's base times 80 to 125 percent: 80, plus 0 to 36 fixed by the
    // upload's id, plus 0 to 9 at random. For base 2000, upload 14 and a random 5 that is 88
    // percent, or 1760.
    run("INSERT INTO results (upload_id, position, test_id, kind, error_code, value, reserved) "
        "SELECT u.id, t.column1, t.column2, t.column3, 0, t.column4 * (80 + u.id % 13 * 3 + "
        "abs(random()) % 10) / 100, 0 FROM uploads u CROSS JOIN (VALUES " + resultsValues() + ") t");
    sqlite3_stmt* insert = nullptr;
    // Prepared once and run once per form field; each run writes that field for every upload whose
    // id is a multiple of ten.
    sqlite3_prepare_v2(db, "INSERT INTO upload_fields (upload_id, position, name, value) SELECT "
                           "id, ?1, ?2, ?3 FROM uploads WHERE id % 10 = 0", -1, &insert, nullptr);
    std::vector<FormField> fields = templateFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i));
        sqlite3_bind_text(insert, 2, fields[i].first.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, fields[i].second.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A statement must be reset before new values can be bound to it for the next field.
        sqlite3_reset(insert);
    }
    // A statement left open would make sqlite3_close refuse to close the connection.
    sqlite3_finalize(insert);
    run("COMMIT");
    // Gathered after the rows are in, so the query planner chooses its plans from the real table
    // sizes.
    run("ANALYZE");
    sqlite3_close(db);
}

void fillPostgres(const std::string& url, int uploads) {
    pqxx::connection connection(url);
    pqxx::work work(connection);
    const std::string n = std::to_string(uploads);
    // No id is given here, so the table numbers the rows itself. The page requests later ask for
    // ids up to the number of uploads, which relies on the table being new and its numbering
    // starting at 1.
    work.exec("INSERT INTO uploads (account_id, identity, received_at, device_name, device_id, "
              "gl_vendor, gl_renderer, gl_version, screen_width, screen_height, raw_form) SELECT "
              "1 + n % " + std::to_string(Accounts) + ", 'bench-' || n, 1700000000 + n, 'Device ' || (n % " +
              std::to_string(Devices) + "), 'id' || n, 'Vendor', 'Renderer ' || (n % " +
              std::to_string(Renderers) + "), 'OpenGL ES-CM 1.1', CASE n % 3 WHEN 0 THEN 480 WHEN "
              "1 THEN 800 ELSE 1280 END, 640, '' FROM generate_series(1, " + n + ") n");
    // The same spread of 80 to 125 percent as for SQLite; the cast to int rounds, so the random
    // part again runs from 0 to 9.
    work.exec("INSERT INTO results (upload_id, position, test_id, kind, error_code, value, "
              "reserved) SELECT u.id, t.p, t.test, t.kind, 0, t.base * (80 + u.id % 13 * 3 + "
              "(random() * 9)::int) / 100, 0 FROM uploads u CROSS JOIN (VALUES " + resultsValues() +
              ") t(p, test, kind, base)");
    std::vector<FormField> fields = templateFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        work.exec_params("INSERT INTO upload_fields (upload_id, position, name, value) SELECT "
                         "id, $1, $2, $3 FROM uploads WHERE id % 10 = 0",
                         static_cast<int>(i), fields[i].first, fields[i].second);
    }
    work.commit();
    // Runs after the commit so that the statistics cover the new rows; a nontransaction sends the
    // statement without a transaction block around it.
    pqxx::nontransaction analyze(connection);
    analyze.exec("ANALYZE");
}

struct Figures {
    double p50 = 0;
    double p95 = 0;
};

// Sends the targets one after another and times only the call to the handler, not the building of
// the request. targets must not be empty, because the percentiles index into the sorted times.
Figures measure(WebPages& pages, const std::vector<std::string>& targets) {
    std::vector<double> ms;
    for (const std::string& target : targets) {
        HttpRequest request;
        request.method = "GET";
        request.target = target;
        const auto start = std::chrono::steady_clock::now();
        std::optional<HttpResponse> response = pages.handle(request);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count());
        // An error page would usually be quicker or slower than the real one and distort the
        // figures, so anything but 200 ends the program. The status is printed as 0 when the
        // handler gave no response.
        if (!response || response->status != 200) {
            std::fprintf(stderr, "bench_web_pages: %s answered %d\n", target.c_str(),
                         response ? response->status : 0);
            std::exit(1);
        }
    }
    std::sort(ms.begin(), ms.end());
    // For 200 requests these are the sorted times at index 100 and index 190.
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

// url opens the store, while fillTarget is what the fill function connects to: a bare file path
// for SQLite, the same url for PostgreSQL. The tables and accounts have to exist before the fill,
// and the fill must be done before warm reads the spreads.
void benchmark(const std::string& name, const std::string& url, int uploads,
               void (*fill)(const std::string&, int), const std::string& fillTarget) {
    std::unique_ptr<Store> store = openStore(url);
    store->migrate();
    for (int a = 0; a < Accounts; ++a) {
        // The text stands where a password hash belongs; the requests below are plain page reads
        // without a login, so it is not needed to match anything.
        store->addAccount("user" + std::to_string(a), "not a hash", 1700000000);
    }
    const auto start = std::chrono::steady_clock::now();
    fill(fillTarget, uploads);
    const double fillSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    LoginChecker logins(*store, 1);
    WebOptions options;
    options.refreshSpreads = false;  // warmed once below, then as a quiet server keeps them
    WebPages pages(*store, logins, options);
    const auto warmStart = std::chrono::steady_clock::now();
    pages.warm();
    const double warmSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - warmStart).count();
    // A fixed seed, with modulo instead of a library distribution, gives both databases the same
    // sequence of pages.
    std::mt19937 random(7);
    std::vector<std::string> home(Requests, "/");
    std::vector<std::string> upload;
    std::vector<std::string> test;
    std::vector<std::string> filtered;
    std::vector<std::string> byDevice;
    const auto catalogue = catalogueTests();
    for (int i = 0; i < Requests; ++i) {
        // Only multiples of ten have stored form fields. With 100 uploads this draws 10, 20 and so
        // on up to 100; main's minimum of 100 keeps the divisor above zero.
        upload.push_back("/uploads/" + std::to_string(10 * (1 + random() % (uploads / 10))));
        const int32_t id = catalogue[random() % catalogue.size()].id;
        test.push_back("/tests/" + std::to_string(id));
        // In a query string the plus sign stands for a space, so this asks for "Renderer 3" and
        // the like.
        filtered.push_back("/tests/" + std::to_string(id) + "?renderer=Renderer+" +
                           std::to_string(random() % Renderers));
        byDevice.push_back("/tests/" + std::to_string(id) + "?device=Device+" +
                           std::to_string(random() % Devices));
    }
    std::printf("%s, %d uploads (written in %.1f s; every test's spread read in %.1f s):\n",
                name.c_str(), uploads, fillSeconds, warmSeconds);
    for (const auto& [label, targets] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"home page", home},
             {"upload page", upload},
             {"test page", test},
             {"test page, one renderer", filtered},
             {"test page, one device", byDevice}}) {
        Figures figures = measure(pages, targets);
        std::printf("  %-24s p50 %7.2f ms   p95 %7.2f ms   (%d requests)\n", label.c_str(),
                    figures.p50, figures.p95, Requests);
    }
    // Shows the finished figures before the next database's long fill, even when the output goes
    // to a pipe.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // A negative result means failure; 1 would only say that the library was already initialised.
    if (sodium_init() < 0) {
        return 1;
    }
    const int uploads = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    const std::string which = argc > 2 ? argv[2] : "both";
    if (which == "sqlite" || which == "both") {
        char pattern[] = "/tmp/brisquel-web-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return 1;
        }
        const std::string path = std::string(pattern) + "/results.db";
        benchmark("SQLite", "sqlite:" + path, uploads, fillSqlite, path);
        // The store is local to benchmark and closed by now, so the database file is no longer in
        // use when its folder goes.
        std::filesystem::remove_all(pattern);
    }
    if (which == "postgresql" || which == "both") {
        // Lives until the end of this block, so the server runs for the whole measurement.
        // SQLite's figures are already printed if the cluster fails to start.
        testing::PostgresCluster cluster;
        if (!cluster.ok()) {
            std::fprintf(stderr, "bench_web_pages: no PostgreSQL cluster: %s\n", cluster.error().c_str());
            return 1;
        }
        const std::string url = cluster.createDatabase("bench");
        benchmark("PostgreSQL", url, uploads, fillPostgres, url);
    }
    return 0;
}
