/*
 * Answers the browser's requests for the HTML pages: it routes a request by path and method,
 * builds a JSON view from the store and renders it through a named template. WebPages::handle
 * works out the visitor from the cookies before picking a page, and returns nullopt for targets
 * that belong to other handlers. Unfiltered test results and filter values are kept in memory
 * under one mutex, stamped with the DataVersion they were read at, and can be refreshed by a
 * background thread. Forms pass a token check before they change anything, and the login and
 * sign-up paths overwrite the password fields as soon as they have been used.
 */
#include "server/web_pages.h"

#include <sodium.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/parse_query.hpp>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stop_token>
#include <thread>

#include "core/catalogue.h"
#include "core/store_labels.h"
#include "core/test_result.h"
#include "report/svg_chart.h"
#include "report/svg_distribution.h"
#include "server/api_json.h"
#include "server/summary.h"
#include "server/text_values.h"
#include "server/web_session.h"
#include "server/web_view.h"

namespace brisquel::server {
namespace {

using Json = nlohmann::json;
using Params = std::vector<std::pair<std::string, std::string>>;

// Limits on what one page holds. A row with more than DotsPerRenderer results still gets its count
// and percentiles from all of them; the limit touches just the dots drawn.
constexpr int LatestUploads = 20;
constexpr int MyUploadsLimit = 200;
constexpr size_t DotsPerRenderer = 150;
constexpr size_t FamilyRenderers = 5;
// Both password limits are compared with std::string::size(), so they count the bytes of the
// decoded field.
constexpr size_t MinPasswordLength = 8;
constexpr size_t MaxPasswordLength = 1024;

// Scripts, frames, plugins and foreign styles are refused outright: the pages need none.
constexpr const char* ContentSecurityPolicy =
    "default-src 'none'; style-src 'self'; img-src 'self' data:; form-action 'self'; "
    "frame-ancestors 'none'; base-uri 'none'";

// Whole numbers lose the decimal place: 60.0 is formatted with none and 59.5 with one. The small
// tolerance lets a median that misses a whole number by a rounding error still count as whole.
std::string decimal(double value) {
    return formatDecimal(value, std::fabs(value - std::round(value)) < 1e-9 ? 0 : 1);
}

// The "480x800" form is also what the test page's screen filter reads back, so the separator here
// and the one searched for in test() have to stay the same.
std::string screenText(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The first field of that name wins and later duplicates are ignored. The pointer leads into
// `params`, so it is good until that vector changes; nullptr tells a missing field from an empty
// one.
const std::string* param(const Params& params, std::string_view name) {
    for (const auto& [key, value] : params) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// The field's value; empty when the form has no such field.
std::string paramText(const Params& params, std::string_view name) {
    const std::string* value = param(params, name);
    return value ? *value : std::string();
}

// A form body (application/x-www-form-urlencoded); false when it is malformed.
bool parseForm(std::string_view body, Params& fields) {
    // The parsed view refers to `body` and copies nothing, so the body must stay unchanged until
    // the loop below has decoded every field into strings of its own. On a syntax error nothing
    // has been added to `fields`.
    auto parsed = boost::urls::parse_query(boost::urls::string_view(body.data(), body.size()));
    if (!parsed) {
        return false;
    }
    // Browsers send a space in a form as '+', so "a+b" has to come out as "a b"; a real plus sign
    // arrives as %2B and is kept.
    boost::urls::encoding_opts plus;
    plus.space_as_plus = true;
    for (auto field : *parsed) {
        // A field without '=' is stored with an empty value. Duplicates stay in the order sent,
        // and param() then picks the first.
        fields.emplace_back(field.key.decode(plus), field.has_value ? field.value.decode(plus) : "");
    }
    return true;
}

// Overwrites the values in place with zero bytes and keeps their length, so a pointer got from
// param() stays valid but no longer leads to the text. Copy or use what is needed before calling
// this. sodium_memzero is used because a plain memset before the memory is freed may be optimised
// away.
void wipe(Params& fields) {
    for (auto& [key, value] : fields) {
        sodium_memzero(value.data(), value.size());
    }
}

// Every rendered page leaves through here, so the security headers are set in one place.
// "no-store" matters because a page can hold the visitor's form token and account name, which
// should not come back from a cache after logging out.
HttpResponse htmlResponse(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.contentType = "text/html; charset=utf-8";
    response.body = std::move(body);
    response.headers.emplace_back("Content-Security-Policy", ContentSecurityPolicy);
    response.headers.emplace_back("Referrer-Policy", "same-origin");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

HttpResponse redirect(const std::string& location) {
    HttpResponse response;
    // 303 makes the browser fetch the new location with GET even after a POST, so reloading the
    // page reached this way does not send the form again.
    response.status = 303;
    response.headers.emplace_back("Location", location);
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

// Who is asking: the session behind the request's cookie, if any.
struct Visitor {
    // Holds a value when the cookie's token was found in the store; the pages under /my rely on
    // handle() having checked this.
    std::optional<Session> session;
    std::string sessionToken;  // the cookie's token, only with a session
    std::string formToken;     // the anonymous forms' cookie token, when sent
    bool tls = false;

    // The token a form must send back. With a session it is derived from the session token;
    // without one it is the form cookie's own value. Pages that embed it and handlers that check
    // it must use a Visitor in the same state, or the two values differ.
    std::string csrf() const { return session ? csrfForSession(sessionToken) : formToken; }
    // The login and sign-up forms are checked and answered as for someone not logged in.
    Visitor withoutSession() const {
        // Resetting the session is enough to switch csrf() to the form cookie's token. The copy
        // still carries sessionToken, which csrf() does not look at once the session is gone.
        Visitor anonymous = *this;
        anonymous.session.reset();
        return anonymous;
    }
};

// Which uploads a page read: the newest upload id and the number ever deleted. Cheap to ask
// for, and it changes with every upload and every deletion.
struct DataVersion {
    // Neither number would do alone: deleting an older upload leaves the newest id as it was, and
    // a new upload leaves the deletion count as it was.
    int64_t latestUpload = -1;
    int64_t deletions = -1;
    bool operator==(const DataVersion&) const = default;
};

// The unfiltered spread of one test, kept between requests: the home page and an unfiltered
// test page would otherwise read every result of the test each time.
struct TestSpread {
    std::vector<RendererSummary> summaries;  // by renderer name
    std::vector<DistributionRow> rows;       // the same order, with up to DotsPerRenderer dots
    DataVersion version;          // of the uploads it was read from
    std::chrono::steady_clock::time_point madeAt;
};

// Turns the loose results of one test into one summary and one chart row per renderer. The map
// orders the renderers by name, and both vectors are filled in the same step, so index i means the
// same renderer in each; the renderer filter in test() relies on that.
TestSpread makeSpread(const std::vector<TestPoint>& points) {
    std::map<std::string, std::vector<const TestPoint*>> groups;
    for (const TestPoint& point : points) {
        // The groups hold pointers into `points`, which saves copying the device names; the vector
        // must therefore not change while they are in use.
        groups[point.renderer].push_back(&point);
    }
    TestSpread spread;
    for (auto& [renderer, group] : groups) {
        // Sorting comes first because the percentiles are taken from values in ascending order and
        // the sampled dots are picked by position, which spreads them over the whole range. Equal
        // values keep the order in which the store returned them.
        std::stable_sort(group.begin(), group.end(),
                         [](const TestPoint* a, const TestPoint* b) { return a->value < b->value; });
        std::vector<int32_t> sorted;
        sorted.reserve(group.size());
        for (const TestPoint* point : group) {
            sorted.push_back(point->value);
        }
        RendererSummary summary{renderer, static_cast<int64_t>(group.size()),
                                percentile(sorted, 50), percentile(sorted, 10),
                                percentile(sorted, 90)};
        DistributionRow row;
        row.label = renderer;
        row.count = summary.count;
        row.p10 = summary.p10;
        row.median = summary.median;
        row.p90 = summary.p90;
        // Positions are sampled, not values, so each dot is a real upload that can be linked. Its
        // label reads like "#12 Phone (480x800): 60".
        for (size_t index : evenSample(group.size(), DotsPerRenderer)) {
            const TestPoint& point = *group[index];
            row.points.push_back(DistributionPoint{
                static_cast<double>(point.value), "/uploads/" + std::to_string(point.uploadId),
                "#" + std::to_string(point.uploadId) + " " + point.deviceName + " (" +
                    screenText(point.screenWidth, point.screenHeight) +
                    "): " + std::to_string(point.value)});
        }
        spread.summaries.push_back(std::move(summary));
        spread.rows.push_back(std::move(row));
    }
    return spread;
}

// Guards the test page against ids that are not in the catalogue, before any result is read.
bool isCatalogueTest(int32_t id) {
    for (const CatalogueEntry& entry : catalogueTests()) {
        if (entry.id == id) {
            return true;
        }
    }
    return false;
}

// The results that have a value to compare (not Failed or Skipped).
bool hasMeasure(int32_t kind) {
    return kind != 1 && kind != 2;
}

// One set of keys for the uploads listed on the home page and on "My uploads" and for the delete
// confirmation, where they are merged into the top of the view. A renamed key has to be changed in
// the templates of all three.
Json uploadRow(const UploadSummary& upload) {
    return Json{{"id", upload.id},
                {"when", utcMinuteText(upload.receivedAt)},
                {"device", upload.deviceName},
                {"renderer", upload.glRenderer},
                {"screen", screenText(upload.screenWidth, upload.screenHeight)},
                {"account", upload.account}};
}

// Runs of spaces and a trailing space give no empty words: "A  B " becomes "A" and "B". Other
// white space is not a separator.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > at) {
            words.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return words;
}

}  // namespace

struct WebPages::Impl {
    // Store and LoginChecker are held by reference, so both must outlive this object, and the
    // store must allow calls from the refresher thread while requests are being served.
    Store& store;
    LoginChecker& logins;
    WebOptions options;
    // Guards `spreads`, `facets`, `facetsVersion` and `facetsMadeAt`. It is held for looking up
    // and replacing, not while the store is read, so a slow read does not hold up pages whose data
    // is already in memory.
    std::mutex spreadMutex;
    // A spread is not changed once it is in the map; a newer one takes its place. A page that took
    // its shared_ptr can go on using the old spread after the refresher has replaced it.
    std::map<int32_t, std::shared_ptr<const TestSpread>> spreads;
    std::shared_ptr<const UploadFacets> facets;
    DataVersion facetsVersion;
    std::chrono::steady_clock::time_point facetsMadeAt;
    // Must stay the last member. Members are destroyed in reverse order, so the jthread asks its
    // thread to stop and joins it while the mutex and the maps that thread uses still exist.
    std::jthread refresher;

    Impl(Store& s, LoginChecker& l, WebOptions o) : store(s), logins(l), options(o) {
        if (options.refreshSpreads) {
            // Started in the constructor's body, when all members are already built, because the
            // thread begins using them at once.
            refresher = std::jthread([this](std::stop_token stop) { refresh(stop); });
        }
    }

    // Callers take the version before they read the data. An upload that arrives in between then
    // makes the data look older than it is, which costs one more read; taken afterwards, old data
    // would pass for current.
    DataVersion version() { return DataVersion{store.latestUploadId(), store.deletionCount()}; }

    // Whether something read at `madeAt` from `read` may still be shown now that the uploads
    // are at `now`: always when nothing changed; never once an upload was deleted, so a deleted
    // upload leaves every page at once; for a short while when only new uploads came, so a
    // steady stream of uploads does not make every page read everything again.
    bool usable(const DataVersion& read, std::chrono::steady_clock::time_point madeAt,
                const DataVersion& now) const {
        if (read == now) {
            return true;
        }
        // With staleSeconds at 10, a spread made 4 seconds ago survives a new upload but one made
        // 12 seconds ago does not. If the deletion count moved, the age no longer matters. The
        // steady clock keeps this right when the system time is set.
        return read.deletions == now.deletions &&
               std::chrono::steady_clock::now() - madeAt < std::chrono::seconds(options.staleSeconds);
    }

    std::shared_ptr<const TestSpread> readSpread(int32_t testId, const DataVersion& now) {
        // Runs without the lock, so two requests may read the same test at the same time; both get
        // a correct spread, and the one stored last stays.
        auto spread = std::make_shared<TestSpread>(makeSpread(store.testPoints(testId, {})));
        // The version and the time are filled in before the spread goes into the map, since from
        // then on other threads read it without a lock.
        spread->version = now;
        spread->madeAt = std::chrono::steady_clock::now();
        std::lock_guard lock(spreadMutex);
        spreads[testId] = spread;
        return spread;
    }

    std::shared_ptr<const TestSpread> unfilteredSpread(int32_t testId, const DataVersion& now) {
        {
            // The inner block releases the mutex before readSpread() takes it again; std::mutex is
            // not recursive, so holding it across that call would hang.
            std::lock_guard lock(spreadMutex);
            auto found = spreads.find(testId);
            if (found != spreads.end() && usable(found->second->version, found->second->madeAt, now)) {
                return found->second;
            }
        }
        return readSpread(testId, now);
    }

    std::shared_ptr<const UploadFacets> uploadFacets(const DataVersion& now) {
        {
            std::lock_guard lock(spreadMutex);
            if (facets && usable(facetsVersion, facetsMadeAt, now)) {
                return facets;
            }
        }
        // Read with the mutex free, as for the spreads. The three fields are then replaced under
        // one lock, because usable() judges `facets` by the other two.
        auto read = std::make_shared<const UploadFacets>(store.uploadFacets());
        std::lock_guard lock(spreadMutex);
        facets = read;
        facetsVersion = now;
        facetsMadeAt = std::chrono::steady_clock::now();
        return read;
    }

    // Keeps every test's spread and the filter values up to date in the background, so that
    // pages seldom wait for a whole test's results to be read.
    void refresh(std::stop_token stop) {
        while (!stop.stop_requested()) {
            try {
                for (const CatalogueEntry& entry : catalogueTests()) {
                    if (stop.stop_requested()) {
                        return;
                    }
                    // Asked anew for each test, since a pass over the whole catalogue can take
                    // long enough for uploads to arrive meanwhile.
                    const DataVersion now = version();
                    bool current = false;
                    {
                        std::lock_guard lock(spreadMutex);
                        auto found = spreads.find(entry.id);
                        // Compares for equality instead of calling usable(): a page may show
                        // slightly old data, but the background pass renews it as soon as anything
                        // has changed, so pages seldom reach the age limit.
                        current = found != spreads.end() && found->second->version == now;
                    }
                    if (!current) {
                        readSpread(entry.id, now);
                    }
                }
                uploadFacets(version());
            } catch (const std::exception& error) {
                std::fprintf(stderr, "brisquel-server: pages: %s\n", error.what());
            }
            // A pause of one second that a stop request cuts short, which keeps shutdown quick.
            // Nobody else notifies this condition variable and its predicate stays false, so a
            // local mutex is enough.
            std::mutex sleeping;
            std::unique_lock lock(sleeping);
            std::condition_variable_any().wait_for(lock, stop, std::chrono::seconds(1),
                                                   [] { return false; });
        }
    }

    // Reads every spread once; for measurements that want the pages as a running server has them.
    void warm() {
        // One version serves the whole pass, so tests that are already up to date are not read
        // again.
        const DataVersion now = version();
        for (const CatalogueEntry& entry : catalogueTests()) {
            unfilteredSpread(entry.id, now);
        }
        uploadFacets(now);
    }

    Visitor visitor(const HttpRequest& request) {
        Visitor who;
        who.tls = request.tls;
        if (auto token = cookieToken(request.cookie, SessionCookie)) {
            // The store knows sessions by the hash of the token, the same value startSession()
            // saved, so the cookie's token must be hashed before the look-up. The current time is
            // passed along with it for the session's expiry.
            who.session = store.findSession(tokenHash(*token), unixNow());
            if (who.session) {
                // Kept because csrfForSession() and logout() need the token itself and not its
                // hash.
                who.sessionToken = *token;
            }
        }
        if (auto token = cookieToken(request.cookie, FormCookie)) {
            who.formToken = *token;
        }
        return who;
    }

    Json baseView(const Visitor& who, const std::string& title) {
        Json view{{"title", title}, {"openRegistration", options.openRegistration}};
        // "session" is left out for a visitor who is not logged in, so a template can test whether
        // it is there.
        if (who.session) {
            view["session"] = Json{{"name", who.session->accountName}, {"csrf", who.csrf()}};
        }
        return view;
    }

    HttpResponse page(int status, std::string_view name, const Json& view) {
        return htmlResponse(status, renderPage(name, view));
    }

    HttpResponse message(const Visitor& who, int status, const std::string& heading,
                         const std::string& text) {
        Json view = baseView(who, heading);
        view["heading"] = heading;
        view["message"] = text;
        return page(status, "message", view);
    }

    // -- pages ---------------------------------------------------------------------------

    HttpResponse home(const Visitor& who) {
        Json view = baseView(who, "Latest uploads");
        Json latest = Json::array();
        // The empty filter takes uploads of all accounts, and the missing id means the list starts
        // at the newest.
        for (const UploadSummary& upload : store.listUploads({}, std::nullopt, LatestUploads)) {
            latest.push_back(uploadRow(upload));
        }
        view["hasLatest"] = !latest.empty();
        view["latest"] = latest;

        Json families = Json::array();
        const DataVersion now = version();
        // -1 matches no family of a non-negative id, so the first catalogue entry opens a family
        // and families.back() below has something to return.
        int32_t family = -1;
        for (const CatalogueEntry& entry : catalogueTests()) {
            // The hundreds of a test id name its family: 203 / 100 is 2. The first test met in a
            // family supplies its table, and the others are just listed as links. This needs the
            // catalogue to keep a family's tests together; otherwise the family would appear
            // twice.
            if (entry.id / 100 != family) {
                family = entry.id / 100;
                std::shared_ptr<const TestSpread> spread = unfilteredSpread(entry.id, now);
                // A copy, because the shared spread must stay in name order for the other pages.
                // The stable sort keeps that order between renderers with equal medians.
                std::vector<RendererSummary> best = spread->summaries;
                std::stable_sort(best.begin(), best.end(),
                                 [](const RendererSummary& a, const RendererSummary& b) {
                                     return a.median > b.median;
                                 });
                best.resize(std::min(best.size(), FamilyRenderers));
                Json rows = Json::array();
                for (const RendererSummary& row : best) {
                    rows.push_back(Json{{"renderer", row.renderer},
                                        {"median", decimal(row.median)},
                                        {"count", row.count}});
                }
                families.push_back(Json{{"testId", entry.id},
                                        {"testName", entry.name},
                                        {"hasRows", !rows.empty()},
                                        {"rows", rows},
                                        {"tests", Json::array()}});
            }
            families.back()["tests"].push_back(Json{{"id", entry.id}});
        }
        view["families"] = families;
        return page(200, "home", view);
    }

    HttpResponse upload(const Visitor& who, int64_t id) {
        std::optional<StoredUpload> stored = store.findUpload(id);
        Json data;
        // An upload whose stored fields cannot be turned into JSON is answered like one that does
        // not exist.
        if (!stored || !uploadJson(*stored, data)) {
            return message(who, 404, "No such upload", "Upload #" + std::to_string(id) +
                                                            " does not exist or was deleted.");
        }
        const UploadSummary& summary = stored->summary;
        Json view = baseView(who, "Upload #" + std::to_string(id));
        view["id"] = id;
        view["device"] = summary.deviceName;
        view["renderer"] = summary.glRenderer;
        view["screen"] = screenText(summary.screenWidth, summary.screenHeight);
        view["when"] = utcMinuteText(summary.receivedAt);
        view["account"] = summary.account;
        // Asks for a single upload before this id, for the link to the previous one. At the oldest
        // upload the list is empty and "previous" stays unset.
        std::vector<UploadSummary> before = store.listUploads({}, id, 1);
        if (!before.empty()) {
            view["previous"] = before.front().id;
        }

        Json results = Json::array();
        for (const Json& result : data["results"]) {
            results.push_back(Json{{"testId", result["testId"]}, {"text", result["text"]}});
        }
        view["results"] = results;

        // Turns a JSON object into name and value rows. Values that are not strings are dumped as
        // text, so the number -1 becomes "-1". nlohmann::json keeps object keys sorted, so the
        // rows come out by name.
        auto table = [](const Json& object) {
            Json rows = Json::array();
            for (const auto& [name, value] : object.items()) {
                rows.push_back(
                    Json{{"name", name}, {"value", value.is_string() ? value.get<std::string>()
                                                                     : value.dump()}});
            }
            return rows;
        };
        view["deviceFacts"] = table(data["device"]);
        Json glStrings = Json::array();
        std::vector<std::string> extensions;
        for (const GlLabel& label : GlStringTable) {
            const std::string text = data["gl"]["strings"][label.label].get<std::string>();
            // The extension string can hold a great many names, so it is taken out of the table
            // and passed on as separate words with their count.
            if (std::string_view(label.label) == "GL_EXTENSIONS") {
                extensions = splitWords(text);
                continue;
            }
            glStrings.push_back(Json{{"name", label.label}, {"value", text}});
        }
        view["glStrings"] = glStrings;
        view["extensions"] = extensions;
        view["extensionCount"] = extensions.size();
        Json limits = table(data["gl"]["integers"]);
        for (const Json& row : table(data["gl"]["pairs"])) {
            limits.push_back(row);
        }
        for (Json& row : limits) {
            // Works on the text that table() produced, for single limits and pairs alike. A limit
            // of -1 is shown as having no value.
            if (row["value"] == "-1") {
                row["value"] = "N/A";
            }
        }
        view["glLimits"] = limits;
        view["eglStrings"] = table(data["egl"]["strings"]);

        Json columns = Json::array();
        for (const GlLabel& label : EglAttributeTable) {
            columns.push_back(label.label);
        }
        view["configColumns"] = columns;
        Json configs = Json::array();
        // An index into the configs, or something other than a number when none was selected;
        // is_number() is tested first because get<size_t>() would throw on null.
        const Json& selected = data["egl"]["selectedConfig"];
        for (size_t i = 0; i < data["egl"]["configs"].size(); ++i) {
            Json values = Json::array();
            // Walks the same table as the column headings above, which keeps each value under its
            // own heading.
            for (const GlLabel& label : EglAttributeTable) {
                values.push_back(std::to_string(data["egl"]["configs"][i][label.label].get<int64_t>()));
            }
            configs.push_back(Json{{"selected", selected.is_number() && selected.get<size_t>() == i},
                                   {"values", values}});
        }
        view["configs"] = configs;
        view["configCount"] = configs.size();
        return page(200, "upload", view);
    }

    HttpResponse compare(const Visitor& who, const Params& params) {
        std::vector<int64_t> ids;
        // The parameter is repeated, as in /compare?u=3&u=7. Repeats of one id are dropped, so
        // u=3&u=3 leaves a single upload and is refused below. The order given becomes the column
        // order, and the first id is the base for the ratios.
        for (const auto& [key, value] : params) {
            if (key != "u") {
                continue;
            }
            auto id = parseNumber<int64_t>(value);
            if (!id) {
                return message(who, 400, "Cannot compare", "Uploads are named by their numbers.");
            }
            if (std::find(ids.begin(), ids.end(), *id) == ids.end()) {
                ids.push_back(*id);
            }
        }
        if (ids.size() < 2 || ids.size() > 4) {
            return message(who, 400, "Cannot compare", "Compare two to four different uploads.");
        }
        std::vector<Json> uploads;
        for (int64_t id : ids) {
            std::optional<StoredUpload> stored = store.findUpload(id);
            Json data;
            if (!stored || !uploadJson(*stored, data)) {
                return message(who, 404, "No such upload",
                               "Upload #" + std::to_string(id) + " does not exist or was deleted.");
            }
            // The uploads are all loaded before anything is compared, so one missing id gives a
            // 404 instead of a table with a gap.
            uploads.push_back(std::move(data));
        }

        Json view = baseView(who, "Compare uploads");
        Json heads = Json::array();
        for (const Json& data : uploads) {
            heads.push_back(Json{{"id", data["id"]},
                                 {"device", data["deviceName"]},
                                 {"renderer", data["glRenderer"]}});
        }
        view["uploads"] = heads;

        Json tests = Json::array();
        for (const CatalogueEntry& entry : catalogueTests()) {
            Json cells = Json::array();
            std::vector<RelativeBar> bars;
            bool any = false;
            std::optional<double> first;
            // A cell and a bar are added for each upload even when it lacks the test, with "-" and
            // an absent bar, so the columns stay in line with the headings.
            for (size_t u = 0; u < uploads.size(); ++u) {
                const Json* found = nullptr;
                for (const Json& result : uploads[u]["results"]) {
                    if (result["testId"] == entry.id) {
                        found = &result;
                    }
                }
                RelativeBar bar{"#" + std::to_string(uploads[u]["id"].get<int64_t>()), 0, false};
                Json cell{{"text", "-"}};
                if (found != nullptr) {
                    any = true;
                    const std::string text = (*found)["text"].get<std::string>();
                    // The result text may begin with a label, which the row's heading already
                    // gives; what follows the last ": " is shown. "Name: 123" becomes "123", and a
                    // text without ": " is kept whole.
                    size_t colon = text.rfind(": ");
                    cell["text"] = colon == std::string::npos ? text : text.substr(colon + 2);
                    if (hasMeasure((*found)["kind"].get<int32_t>())) {
                        const double value = (*found)["value"].get<double>();
                        bar.value = value;
                        bar.present = true;
                        if (u == 0) {
                            // The ratio is measured against the first upload: 1500 against 1000
                            // gives a ratio of 1.5, formatted to two places. When the first upload
                            // has no value for the test, or one that is not above zero, the others
                            // get no ratio, which also avoids dividing by zero.
                            first = value;
                        } else if (first && *first > 0) {
                            cell["ratio"] = "\u00d7" + formatDecimal(value / *first, 2);
                        }
                    }
                }
                cells.push_back(cell);
                bars.push_back(bar);
            }
            if (!any) {
                continue;
            }
            // Relative bars need at least two values; with a single one the chart is left out.
            const bool hasBars = std::count_if(bars.begin(), bars.end(),
                                               [](const RelativeBar& b) { return b.present; }) > 1;
            tests.push_back(Json{{"testId", entry.id},
                                 {"name", entry.name},
                                 {"cells", cells},
                                 {"hasBars", hasBars},
                                 {"bars", hasBars ? svgRelativeBars(bars) : ""},
                                 {"uploadCount", uploads.size()}});
        }
        view["tests"] = tests;

        Json differences = Json::array();
        // Adds a row when the uploads do not all give the same text. "4", "4", "8" makes a set of
        // two and is listed with all three values; "4", "4", "4" makes a set of one and is left
        // out.
        auto differ = [&](const std::string& name, auto value) {
            Json values = Json::array();
            std::set<std::string> seen;
            for (const Json& data : uploads) {
                std::string text = value(data);
                seen.insert(text);
                values.push_back(text);
            }
            if (seen.size() > 1) {
                differences.push_back(Json{{"name", name}, {"values", values}});
            }
        };
        auto text = [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
        for (const GlLabel& label : GlStringTable) {
            if (std::string_view(label.label) == "GL_EXTENSIONS") {
                continue;
            }
            // `d` is const, and nlohmann's const operator[] needs the key to exist, so uploadJson
            // has to write an entry for each label in the tables walked here and below.
            differ(label.label, [&](const Json& d) { return text(d["gl"]["strings"][label.label]); });
        }
        // Extensions: what each upload has that another lacks, not the whole strings.
        std::vector<std::set<std::string>> extensionSets;
        // The union of all the names, in sorted order. The sets also remove an extension that a
        // driver lists twice.
        std::set<std::string> all;
        for (const Json& data : uploads) {
            std::vector<std::string> words =
                splitWords(data["gl"]["strings"]["GL_EXTENSIONS"].get<std::string>());
            extensionSets.emplace_back(words.begin(), words.end());
            all.insert(words.begin(), words.end());
        }
        for (const std::string& extension : all) {
            Json values = Json::array();
            size_t have = 0;
            for (const auto& set : extensionSets) {
                bool in = set.count(extension) > 0;
                have += in;
                values.push_back(in ? "yes" : "no");
            }
            // Extensions that every upload has are left out. With three uploads of which two have
            // it, the row reads yes, yes, no.
            if (have != extensionSets.size()) {
                differences.push_back(Json{{"name", extension}, {"values", values}});
            }
        }
        for (const GlLabel& label : EglStringTable) {
            differ(label.label, [&](const Json& d) { return text(d["egl"]["strings"][label.label]); });
        }
        for (const GlLabel& label : GlIntegerTable) {
            differ(label.label, [&](const Json& d) { return text(d["gl"]["integers"][label.label]); });
        }
        for (const GlPairLabel& pair : GlPairTable) {
            // The halves of a pair are compared separately, so a row appears for just the half
            // that differs.
            for (const char* name : {pair.firstLabel, pair.secondLabel}) {
                differ(name, [&](const Json& d) { return text(d["gl"]["pairs"][name]); });
            }
        }
        differ("Screen", [&](const Json& d) {
            return screenText(d["screen"]["width"].get<int32_t>(), d["screen"]["height"].get<int32_t>());
        });
        view["hasDifferences"] = !differences.empty();
        view["differences"] = differences;
        return page(200, "compare", view);
    }

    HttpResponse test(const Visitor& who, int32_t testId, const Params& params) {
        if (!isCatalogueTest(testId)) {
            return message(who, 404, "No such test",
                           "Test " + std::to_string(testId) + " is not in the catalogue.");
        }
        UploadFilter filter;
        std::string screen;
        // An empty value, as an unset form field sends it, counts as no filter.
        if (const std::string* value = param(params, "renderer"); value && !value->empty()) {
            filter.renderer = *value;
        }
        if (const std::string* value = param(params, "device"); value && !value->empty()) {
            filter.device = *value;
        }
        if (const std::string* value = param(params, "screen"); value && !value->empty()) {
            // "480x800" splits at position 3 into 480 and 800. Without an 'x' the first part is
            // the whole text and the height is missing, so the filter is refused with a 400 and
            // not silently ignored.
            size_t x = value->find('x');
            auto width = parseNumber<int32_t>(std::string_view(*value).substr(0, x));
            auto height = x == std::string::npos
                              ? std::nullopt
                              : parseNumber<int32_t>(std::string_view(*value).substr(x + 1));
            if (!width || !height) {
                return message(who, 400, "Bad filter", "A screen size is WIDTHxHEIGHT.");
            }
            filter.screenWidth = width;
            filter.screenHeight = height;
            // The text is kept as sent, to be compared with the screenText() form of the known
            // sizes when the chosen entry is marked.
            screen = *value;
        }
        // The height need not be tested, because it is set together with the width.
        const bool filtered = filter.renderer || filter.device || filter.screenWidth;
        const DataVersion now = version();
        std::shared_ptr<const TestSpread> spread;
        if (!filtered) {
            spread = unfilteredSpread(testId, now);
        } else if (!filter.device && !filter.screenWidth) {
            // One renderer is one row of the whole spread.
            std::shared_ptr<const TestSpread> all = unfilteredSpread(testId, now);
            auto one = std::make_shared<TestSpread>();
            for (size_t i = 0; i < all->summaries.size(); ++i) {
                if (all->summaries[i].renderer == *filter.renderer) {
                    one->summaries.push_back(all->summaries[i]);
                    one->rows.push_back(all->rows[i]);
                }
            }
            spread = one;
        } else {
            // Filters on device or screen cut across the renderer groups, so the percentiles have
            // to be worked out again from the matching results. The outcome is not kept for later
            // requests.
            spread = std::make_shared<const TestSpread>(makeSpread(store.testPoints(testId, filter)));
        }

        Json view = baseView(who, testName(testId));
        view["testId"] = testId;
        view["testName"] = testName(testId);
        view["filtered"] = filtered;
        const UploadFacets& facets = *uploadFacets(now);
        auto options = [](const std::vector<std::string>& values, const std::optional<std::string>& chosen) {
            Json list = Json::array();
            for (const std::string& value : values) {
                list.push_back(Json{{"value", value}, {"selected", chosen && *chosen == value}});
            }
            return list;
        };
        view["renderers"] = options(facets.renderers, filter.renderer);
        view["devices"] = options(facets.devices, filter.device);
        std::vector<std::string> screens;
        for (const auto& [w, h] : facets.screens) {
            screens.push_back(screenText(w, h));
        }
        view["screens"] = options(screens, screen.empty() ? std::nullopt : std::optional(screen));

        Json rows = Json::array();
        for (const RendererSummary& row : spread->summaries) {
            rows.push_back(Json{{"renderer", row.renderer},
                                {"count", row.count},
                                {"p10", decimal(row.p10)},
                                {"median", decimal(row.median)},
                                {"p90", decimal(row.p90)}});
        }
        view["hasRows"] = !rows.empty();
        view["rows"] = rows;
        // The chart is left out when nothing matched; "hasRows" tells the template the same.
        if (!rows.empty()) {
            DistributionChart chart;
            chart.title = std::string(testName(testId)) + ": values per renderer";
            chart.rows = spread->rows;
            view["chart"] = svgDistribution(chart);
        }
        return page(200, "test", view);
    }

    // -- accounts ----------------------------------------------------------------------------

    // The anonymous forms need the form cookie: made here when the browser has none yet.
    HttpResponse accountForm(const Visitor& who, std::string_view name, int status,
                             const std::string& user, const std::string& error) {
        // A token the browser already has is used again, so login and sign-up forms open in
        // several tabs all match the one cookie. A new one is put in the page and in the
        // Set-Cookie header of the same response, since the check needs both.
        std::string token = who.formToken.empty() ? newToken() : who.formToken;
        Json view = baseView(who, name == "login" ? "Log in" : "Sign up");
        view["formToken"] = token;
        // The user name is filled in again after a refusal; the password is not put back into the
        // page.
        view["user"] = user;
        if (!error.empty()) {
            view["error"] = error;
        }
        HttpResponse response = page(status, name, view);
        if (who.formToken.empty()) {
            response.headers.emplace_back("Set-Cookie",
                                          setCookie(FormCookie, token, SessionSeconds, who.tls));
        }
        return response;
    }

    HttpResponse startSession(const Visitor& who, int64_t accountId) {
        // The browser gets the token itself and the store just its hash, so the stored sessions
        // cannot be used as cookies. The session and the cookie are given the same lifetime.
        const std::string token = newToken();
        const int64_t now = unixNow();
        store.createSession(tokenHash(token), accountId, now, now + SessionSeconds);
        HttpResponse response = redirect("/my");
        response.headers.emplace_back("Set-Cookie",
                                      setCookie(SessionCookie, token, SessionSeconds, who.tls));
        return response;
    }

    bool formTokenMatches(const Visitor& who, const Params& fields) {
        const std::string* sent = param(fields, "csrf");
        // A page of another site can make the browser send the cookies but cannot read the token,
        // so it cannot fill in this field. The visitor passed in decides which token is expected:
        // with a session, the one derived from it.
        return sent != nullptr && sameToken(*sent, who.csrf());
    }

    HttpResponse expired(const Visitor& who) {
        return message(who, 403, "The form has expired",
                       "Open the page again and send the form from there.");
    }

    // The fields of a login or sign-up form, the body wiped at once (it holds a password);
    // nullopt with `refusal` set when the form is malformed or lacks its token.
    std::optional<Params> anonymousForm(const Visitor& who, HttpRequest& request,
                                        HttpResponse& refusal) {
        Params fields;
        const bool parsed = parseForm(request.body, fields);
        // parseForm() has copied the fields by now, so the body can be cleared before any return,
        // also when parsing failed. From here on request.body holds zero bytes.
        sodium_memzero(request.body.data(), request.body.size());
        if (!parsed) {
            refusal = message(who, 400, "Bad form", "The form could not be read.");
            return std::nullopt;
        }
        // These forms carry the form cookie's token even if the visitor has logged in meanwhile in
        // another tab, so the session must be left out of the check or the tokens would not match.
        if (!formTokenMatches(who.withoutSession(), fields)) {
            wipe(fields);
            refusal = expired(who);
            return std::nullopt;
        }
        return fields;
    }

    HttpResponse login(const Visitor& who, HttpRequest& request) {
        HttpResponse refusal;
        std::optional<Params> form = anonymousForm(who, request, refusal);
        if (!form) {
            return refusal;
        }
        Params& fields = *form;
        const Visitor anonymous = who.withoutSession();
        // A copy, because the form is filled in again with it after wipe() has cleared the fields.
        const std::string user = paramText(fields, "user");
        const std::string* password = param(fields, "password");
        Account account;
        // A missing password field goes through the same check as an empty one. The client's
        // address is passed along with the name for the limit on failed logins.
        LoginVerdict verdict = logins.check(user, password ? *password : std::string_view(),
                                            request.clientAddress, account);
        wipe(fields);
        if (verdict == LoginVerdict::Throttled) {
            return accountForm(anonymous, "login", 429, user,
                               "Too many failed logins; try again in " +
                                   std::to_string(logins.rules().windowSeconds / 60) + " minutes.");
        }
        if (verdict == LoginVerdict::Refused) {
            // Does not say which of the two was wrong, so the answer does not tell whether an
            // account of that name exists.
            return accountForm(anonymous, "login", 403, user, "Wrong user name or password.");
        }
        // Reached for any verdict not handled above. A further kind of refusal needs its own
        // return before this line.
        return startSession(who, account.id);
    }

    HttpResponse signup(const Visitor& who, HttpRequest& request) {
        HttpResponse refusal;
        std::optional<Params> form = anonymousForm(who, request, refusal);
        if (!form) {
            return refusal;
        }
        Params& fields = *form;
        const Visitor anonymous = who.withoutSession();
        const std::string user = paramText(fields, "user");
        const std::string* password = param(fields, "password");
        const std::string* again = param(fields, "again");
        std::string error;
        // The checks run in order and the first that fails gives the message, so the repeated
        // password is looked at after the first one has passed.
        if (!isValidAccountName(user)) {
            error = "A user name is 1 to 63 characters, without ':' or control characters.";
        } else if (password == nullptr || password->size() < MinPasswordLength ||
                   password->size() > MaxPasswordLength) {
            error = "A password has at least 8 characters.";
        } else if (again == nullptr || !sameToken(*password, *again)) {
            error = "The two passwords differ.";
        }
        if (!error.empty()) {
            wipe(fields);
            return accountForm(anonymous, "signup", 400, user, error);
        }
        // Must come before wipe(), since `password` points into `fields`. After that the hash is
        // all that is passed on.
        std::string hash = hashPassword(*password);
        wipe(fields);
        // The store's own answer decides whether the name is free. Looking it up beforehand would
        // leave a gap in which another sign-up could take it.
        if (!store.addAccount(user, hash, unixNow())) {
            return accountForm(anonymous, "signup", 409, user, "That user name is taken.");
        }
        // addAccount() reports just success, and the session needs the account's id.
        std::optional<Account> account = store.findAccount(user);
        if (!account) {
            return message(who, 500, "Sign-up failed", "The account could not be read back.");
        }
        return startSession(who, account->id);
    }

    HttpResponse logout(const Visitor& who, const HttpRequest& request) {
        Params fields;
        // Without a session there is nothing to end, so no token is asked for.
        if (!who.session) {
            return redirect("/");
        }
        if (!parseForm(request.body, fields) || !formTokenMatches(who, fields)) {
            return expired(who);
        }
        // Clearing the cookie alone would leave the session valid for anyone who still had the
        // token, so it is deleted in the store too. The empty cookie with a lifetime of 0 makes
        // the browser drop its copy.
        store.deleteSession(tokenHash(who.sessionToken));
        HttpResponse response = redirect("/");
        response.headers.emplace_back("Set-Cookie", setCookie(SessionCookie, "", 0, who.tls));
        return response;
    }

    HttpResponse myUploads(const Visitor& who, const Params& params) {
        Json view = baseView(who, "My uploads");
        UploadFilter mine;
        // Reads who.session without a test; handle() has sent visitors without one to the login
        // page.
        mine.account = who.session->accountId;
        Json uploads = Json::array();
        for (const UploadSummary& upload : store.listUploads(mine, std::nullopt, MyUploadsLimit)) {
            uploads.push_back(uploadRow(upload));
        }
        view["hasUploads"] = !uploads.empty();
        view["uploads"] = uploads;
        if (const std::string* deleted = param(params, "deleted")) {
            // The number comes from the redirect after a deletion. Parsing it keeps other text in
            // the address from reaching the page; a value that is not a number is ignored.
            if (auto id = parseNumber<int64_t>(*deleted)) {
                view["deleted"] = *id;
            }
        }
        return page(200, "my", view);
    }

    // Another account's upload gives the same nullopt as a missing one, so the page does not
    // reveal which it was. Needs a session, as myUploads() does.
    std::optional<UploadSummary> ownUpload(const Visitor& who, int64_t id) {
        std::optional<StoredUpload> stored = store.findUpload(id);
        if (!stored || stored->summary.account != who.session->accountName) {
            return std::nullopt;
        }
        return stored->summary;
    }

    HttpResponse confirmDelete(const Visitor& who, int64_t id) {
        std::optional<UploadSummary> upload = ownUpload(who, id);
        if (!upload) {
            return message(who, 404, "No such upload of yours",
                           "Upload #" + std::to_string(id) + " is not one of your uploads.");
        }
        Json view = baseView(who, "Delete upload #" + std::to_string(id));
        // Merges the row's keys into the top of the view, where they would replace keys of the
        // same name.
        view.update(uploadRow(*upload));
        view["csrf"] = who.csrf();
        return page(200, "confirm_delete", view);
    }

    HttpResponse deleteUpload(const Visitor& who, const HttpRequest& request, int64_t id) {
        Params fields;
        // The token is checked before the store is touched. Deletion happens by POST alone; the
        // GET on the same path just shows the confirmation page.
        if (!parseForm(request.body, fields) || !formTokenMatches(who, fields)) {
            return expired(who);
        }
        // Passing the account id lets the store refuse an upload that belongs to someone else, so
        // ownUpload() is not called first. A second click on the button ends in the same 404 as a
        // foreign id.
        if (!store.deleteUpload(id, who.session->accountId)) {
            return message(who, 404, "No such upload of yours",
                           "Upload #" + std::to_string(id) + " is not one of your uploads.");
        }
        return redirect("/my?deleted=" + std::to_string(id));
    }

    // nullopt means the request is not for the pages: a target that is no valid path, the API, or
    // the client's upload address. Any other path gets a response here, at worst the 404 at the
    // end. The request is not const because the login and sign-up forms are wiped in place.
    std::optional<HttpResponse> handle(HttpRequest& request) {
        auto parsed = boost::urls::parse_origin_form(request.target);
        if (!parsed) {
            return std::nullopt;
        }
        const std::string path = parsed->path();
        if (path.starts_with("/api/") || path == "/glupload.jsp") {
            return std::nullopt;
        }
        Params params;
        for (auto p : parsed->params()) {
            params.emplace_back(p.key, p.has_value ? p.value : std::string());
        }
        // HEAD builds the same response as GET, body included.
        const bool get = request.method == "GET" || request.method == "HEAD";
        const bool post = request.method == "POST";
        // Static files are answered before visitor() is called, which saves a session look-up in
        // the store. They carry nothing personal and may be cached for an hour, unlike the pages.
        if ((path == "/static/style.css" || path == "/static/icon.svg") && get) {
            HttpResponse response;
            const bool css = path.ends_with(".css");
            response.contentType = css ? "text/css; charset=utf-8" : "image/svg+xml";
            // The pointer is used without a test, so both files must stay among the embedded
            // assets under exactly these names.
            response.body = std::string(*webAsset(css ? "style.css" : "icon.svg"));
            response.headers.emplace_back("Cache-Control", "public, max-age=3600");
            return response;
        }
        if (path == "/favicon.ico" && get) {
            HttpResponse response;
            response.status = 301;
            response.headers.emplace_back("Location", "/static/icon.svg");
            return response;
        }
        Visitor who = visitor(request);
        if (path == "/" && get) {
            return home(who);
        }
        if (path.starts_with("/uploads/") && get) {
            // 9 is the length of "/uploads/", so "/uploads/12" gives "12". A rest that is not a
            // number falls through to the 404 below, as does a method that no branch takes.
            if (auto id = parseNumber<int64_t>(std::string_view(path).substr(9))) {
                return upload(who, *id);
            }
        }
        if (path == "/compare" && get) {
            return compare(who, params);
        }
        if (path.starts_with("/tests/") && get) {
            // 7 is the length of "/tests/"; a changed path needs a changed number.
            if (auto id = parseNumber<int32_t>(std::string_view(path).substr(7))) {
                return test(who, *id, params);
            }
        }
        if (path == "/login") {
            if (get) {
                return who.session ? redirect("/my") : accountForm(who, "login", 200, "", "");
            }
            if (post) {
                return login(who, request);
            }
        }
        // With registration closed the path is treated as unknown and ends in the same 404 as any
        // other.
        if (path == "/signup" && options.openRegistration) {
            if (get) {
                return who.session ? redirect("/my") : accountForm(who, "signup", 200, "", "");
            }
            if (post) {
                return signup(who, request);
            }
        }
        if (path == "/logout" && post) {
            return logout(who, request);
        }
        if (path == "/my" || path.starts_with("/my/")) {
            // The one session check for everything under /my; the handlers called below use
            // who.session without testing it again. It comes before the path is looked at, so an
            // unknown address there also leads to the login page.
            if (!who.session) {
                return redirect("/login");
            }
            if (path == "/my" && get) {
                return myUploads(who, params);
            }
            constexpr std::string_view Prefix = "/my/uploads/";
            constexpr std::string_view Suffix = "/delete";
            if (path.starts_with(Prefix) && path.ends_with(Suffix)) {
                // Cuts out what stands between prefix and suffix: "/my/uploads/42/delete" has 21
                // characters, less 12 and 7 leaves 2, which is "42".
                auto id = parseNumber<int64_t>(std::string_view(path).substr(
                    Prefix.size(), path.size() - Prefix.size() - Suffix.size()));
                if (id && get) {
                    return confirmDelete(who, *id);
                }
                if (id && post) {
                    return deleteUpload(who, request, *id);
                }
            }
        }
        return message(who, 404, "Not found", "There is no page at this address.");
    }
};

// The store and the login checker are passed on as references and must outlive this object. With
// refreshSpreads set, the background thread is already running when the constructor returns.
WebPages::WebPages(Store& store, LoginChecker& logins, WebOptions options)
    : impl_(std::make_unique<Impl>(store, logins, options)) {}

// Defined here and not in the header because unique_ptr needs the complete Impl to delete it.
// Destroying Impl stops and joins the refresher, which can take as long as the read it is in.
WebPages::~WebPages() = default;

std::optional<HttpResponse> WebPages::handle(HttpRequest& request) {
    return impl_->handle(request);
}

void WebPages::warm() {
    impl_->warm();
}

}  // namespace brisquel::server
