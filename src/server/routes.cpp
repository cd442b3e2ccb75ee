/*
 * Answers the HTTP requests of the upload client and of the read API. A request is first offered
 * to the web pages; if they decline, its target is parsed and the path decides the handler, then
 * the method. Handlers turn query parameters into an UploadFilter, ask the store, and give the
 * rows back as JSON or CSV. Uploading and deleting check a login first and wipe the password as
 * soon as the check has used it. The handler made at the end shares one Routes object, which
 * refers to the caller's store and login checker.
 */
#include "server/routes.h"

#include <sodium.h>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <charconv>
#include <chrono>
#include <optional>

#include "server/api_json.h"
#include "server/summary.h"
#include "server/text_values.h"

namespace brisquel::server {
namespace {

using Json = nlohmann::json;

constexpr int DefaultPageSize = 50;
// The largest limit a caller may ask for; listUploads answers 400 above it instead of lowering the
// value quietly.
constexpr int MaxPageSize = 200;
constexpr std::string_view UploadsPath = "/api/v1/uploads";
constexpr std::string_view TestsPath = "/api/v1/tests/";

// Strings that are not valid UTF-8 would make dump throw under its default error handler. With
// replace, the bad bytes become the Unicode replacement character, so one odd device name cannot
// fail a whole list.
HttpResponse jsonResponse(int status, const Json& body) {
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = body.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    return response;
}

HttpResponse jsonError(int status, const std::string& message) {
    return jsonResponse(status, Json{{"error", message}});
}

// The name goes between the quotes of the header unescaped, so callers must pass plain text
// without quotes or line breaks. Those here pass fixed text or text around a number.
HttpResponse csvResponse(std::string body, const std::string& name) {
    HttpResponse response;
    response.contentType = "text/csv; charset=utf-8";
    response.body = std::move(body);
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
    return response;
}

// The query of a request, decoded; false when it is not a valid origin-form target.
struct Target {
    std::string path;
    std::vector<std::pair<std::string, std::string>> params;
};

// Path and parameters come out percent-decoded, so handlers compare and parse plain text. Repeated
// parameters are kept in their order, and one without "=" gets an empty value.
bool parseTarget(const std::string& text, Target& target) {
    auto parsed = boost::urls::parse_origin_form(text);
    if (!parsed) {
        return false;
    }
    target.path = parsed->path();
    for (auto param : parsed->params()) {
        target.params.emplace_back(param.key, param.has_value ? param.value : std::string());
    }
    return true;
}

// The first parameter of that name wins. The pointer refers into target and holds only while
// target.params is unchanged; null means absent, which differs from present but empty.
const std::string* param(const Target& target, std::string_view name) {
    for (const auto& [key, value] : target.params) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// The list filters; false with the message when one is malformed.
bool readFilter(const Target& target, UploadFilter& filter, std::string& error) {
    // Each parameter of the request is looked at, so a misspelt filter is an error and not a
    // silently wider list. When a filter is repeated the last one wins, unlike in param().
    for (const auto& [key, value] : target.params) {
        if (key == "renderer") {
            filter.renderer = value;
        } else if (key == "device") {
            filter.device = value;
        } else if (key == "test") {
            filter.test = parseNumber<int32_t>(value);
            if (!filter.test) {
                error = "test must be a test id";
                return false;
            }
        } else if (key == "screen") {
            // For "1080x1920" x is 4, so the width is parsed from the first four characters and
            // the height from position 5 on. Without an "x" the height is nullopt, which leads to
            // the error below.
            size_t x = value.find('x');
            auto width = parseNumber<int32_t>(std::string_view(value).substr(0, x));
            auto height = x == std::string::npos
                              ? std::nullopt
                              : parseNumber<int32_t>(std::string_view(value).substr(x + 1));
            if (!width || !height) {
                error = "screen must be WIDTHxHEIGHT";
                return false;
            }
            // Width and height are set together, as uploadFilterSql applies the screen filter only
            // when both are there.
            filter.screenWidth = width;
            filter.screenHeight = height;
        } else if (key == "format") {
            // Only the spelling is checked here; wantsCsv reads the choice. Checking it in the
            // filter means a wrong format is refused even when the path already ends in ".csv".
            if (value != "json" && value != "csv") {
                error = "format must be json or csv";
                return false;
            }
        } else if (key != "before" && key != "limit") {
            error = "unknown parameter " + key;
            return false;
        }
    }
    return true;
}

// CSV is asked for with a ".csv" path or format=csv.
bool wantsCsv(const Target& target) {
    // The callers test the path; this looks only at the parameter. An unknown format counts as not
    // CSV here and is turned down later by readFilter.
    const std::string* format = param(target, "format");
    return format != nullptr && *format == "csv";
}

class Routes {
  public:
    Routes(Store& store, LoginChecker& logins, WebOptions web)
        : store_(store), logins_(logins), pages_(store, logins, web) {}

    // Chosen from the method alone, before the request is parsed. The two methods whose handlers
    // here check a password go to the login lane, apart from plain reads.
    static Lane lane(const HttpRequest& request) {
        return request.method == "POST" || request.method == "DELETE" ? Lane::Login : Lane::Read;
    }

    // The request is not const because upload wipes the password out of its body. In each branch
    // the path is matched before the method, so an unknown path gives 404 and a known one with the
    // wrong method gives 405 with an Allow header.
    HttpResponse handle(HttpRequest& request) {
        // The pages come first and return nothing for a request that is not theirs; only then do
        // the paths below count.
        if (std::optional<HttpResponse> page = pages_.handle(request)) {
            return std::move(*page);
        }
        Target target;
        if (!parseTarget(request.target, target)) {
            return textResponse(400, "malformed request target");
        }
        if (target.path == "/glupload.jsp") {
            if (request.method != "POST") {
                return methodNotAllowed("POST");
            }
            return upload(request);
        }
        if (target.path == UploadsPath || target.path == std::string(UploadsPath) + ".csv") {
            if (request.method != "GET") {
                return methodNotAllowed("GET");
            }
            return listUploads(target, target.path.ends_with(".csv") || wantsCsv(target));
        }
        if (target.path.starts_with(std::string(UploadsPath) + "/")) {
            // For "/api/v1/uploads/42" the prefix is 15 characters, so the id starts at position
            // 16. Text that is no number gets the same 404 as an id that does not exist.
            auto id = parseNumber<int64_t>(target.path.substr(UploadsPath.size() + 1));
            if (!id) {
                return jsonError(404, "no such upload");
            }
            if (request.method == "GET") {
                return showUpload(*id);
            }
            if (request.method == "DELETE") {
                return deleteUpload(request, *id);
            }
            return methodNotAllowed("GET, DELETE");
        }
        if (target.path.starts_with(TestsPath)) {
            // The rest of "/api/v1/tests/7/summary.csv" is "7/summary.csv"; taking off the 12
            // characters of the suffix leaves "7". If the suffix or the number does not fit,
            // control falls through to the final 404. The view points into target.path, which
            // outlives it.
            std::string_view rest = std::string_view(target.path).substr(TestsPath.size());
            bool csv = rest.ends_with("/summary.csv");
            std::string_view suffix = csv ? "/summary.csv" : "/summary";
            if (rest.ends_with(suffix)) {
                auto id = parseNumber<int32_t>(rest.substr(0, rest.size() - suffix.size()));
                if (id) {
                    if (request.method != "GET") {
                        return methodNotAllowed("GET");
                    }
                    return testSummary(*id, target, csv || wantsCsv(target));
                }
            }
        }
        return jsonError(404, "not found");
    }

  private:
    static HttpResponse methodNotAllowed(const std::string& allowed) {
        HttpResponse response = textResponse(405, "method not allowed");
        response.headers.emplace_back("Allow", allowed);
        return response;
    }

    // Parses the form, checks the login, then stores. The answers are plain text, also for errors,
    // unlike the JSON of the API. Sending the same upload again is no error: the store recognises
    // the identity and the answer is again 200, with the id of the first one.
    HttpResponse upload(HttpRequest& request) {
        UploadForm form;
        std::string reason;
        // The result is kept in a variable so that the body is wiped on both paths, before a parse
        // error returns.
        bool parsed = parseUploadForm(request.body, form, reason);
        // The body holds the password: gone before anything else happens.
        sodium_memzero(request.body.data(), request.body.size());
        if (!parsed) {
            return textResponse(400, reason);
        }
        Account account;
        LoginVerdict verdict =
            logins_.check(form.data.userName, form.password, request.clientAddress, account);
        // Wiped before the verdict is looked at, so that no return below can skip it.
        sodium_memzero(form.password.data(), form.password.size());
        if (verdict == LoginVerdict::Throttled) {
            // The client shows a 400's text; a 403 would tell a right password it was wrong.
            return textResponse(400, throttledText());
        }
        if (verdict == LoginVerdict::Refused) {
            return textResponse(403, "wrong user name or password");
        }
        // Uses the name from the account that was checked. The store treats two uploads with equal
        // identities as one.
        const std::string identity = uploadIdentity(account.name, form.data);
        int64_t id = 0;
        StoreOutcome outcome = store_.storeUpload(account.id, form, identity, unixNow(), id);
        return textResponse(200, (outcome == StoreOutcome::Stored ? "stored as upload "
                                                                  : "already stored as upload ") +
                                     std::to_string(id));
    }

    // The window is in seconds and the division drops the remainder: 900 reads as 15 minutes.
    // deleteUpload sends the same window unrounded in Retry-After.
    std::string throttledText() const {
        return "too many failed logins; try again in " +
               std::to_string(logins_.rules().windowSeconds / 60) + " minutes";
    }

    // Pages go from the newest upload back, with an id as the cursor instead of an offset. Uploads
    // that arrive between two requests therefore do not shift the following pages.
    HttpResponse listUploads(const Target& target, bool csv) {
        UploadFilter filter;
        std::string error;
        if (!readFilter(target, filter, error)) {
            return jsonError(400, error);
        }
        std::optional<int64_t> before;
        if (const std::string* text = param(target, "before")) {
            before = parseNumber<int64_t>(*text);
            if (!before) {
                return jsonError(400, "before must be an upload id");
            }
        }
        int limit = DefaultPageSize;
        if (const std::string* text = param(target, "limit")) {
            auto value = parseNumber<int>(*text);
            // An empty or non-numeric limit fails to parse and gets the same message as one out of
            // range. As the limit is at least 1, a full page always has a last row for the cursor
            // below.
            if (!value || *value < 1 || *value > MaxPageSize) {
                return jsonError(400, "limit must be 1 to " + std::to_string(MaxPageSize));
            }
            limit = *value;
        }
        // One more than asked tells whether another page follows.
        std::vector<UploadSummary> uploads = store_.listUploads(filter, before, limit + 1);
        bool more = uploads.size() > static_cast<size_t>(limit);
        // Drops the extra row; std::min keeps a short page from being padded with empty uploads.
        // With limit 50 and ids 120 down to 70 coming back, 70 is dropped and next becomes 71, so
        // the following page starts at 70 again.
        uploads.resize(std::min(uploads.size(), static_cast<size_t>(limit)));
        std::optional<int64_t> next;
        if (more) {
            next = uploads.back().id;
        }
        // The CSV body has no place for a link, so the next page is named in a Link header. The
        // JSON below carries it in "next", which is null on the last page.
        if (csv) {
            HttpResponse response = csvResponse(uploadsCsv(uploads), "uploads.csv");
            if (next) {
                response.headers.emplace_back("Link",
                                              "<" + nextLink(target, *next) + ">; rel=\"next\"");
            }
            return response;
        }
        Json list = Json::array();
        for (const UploadSummary& upload : uploads) {
            list.push_back(uploadSummaryJson(upload));
        }
        Json body = {{"uploads", list}};
        body["next"] = next ? Json(nextLink(target, *next)) : Json(nullptr);
        return jsonResponse(200, body);
    }

    // Repeats the request's own path and parameters, so filters, limit and format carry over, and
    // replaces the cursor. "?limit=50&before=120" becomes "?limit=50&before=71". The values were
    // decoded by parseTarget, and the URL class encodes them again where needed. The link has no
    // scheme or host.
    static std::string nextLink(const Target& target, int64_t before) {
        boost::urls::url link;
        link.set_path(target.path);
        for (const auto& [key, value] : target.params) {
            if (key != "before") {
                link.params().append({key, value});
            }
        }
        link.params().append({"before", std::to_string(before)});
        return std::string(link.buffer());
    }

    HttpResponse showUpload(int64_t id) {
        std::optional<StoredUpload> upload = store_.findUpload(id);
        if (!upload) {
            return jsonError(404, "no such upload");
        }
        Json body;
        // The row exists but its contents could not be turned into JSON. That is the server's
        // trouble, so it is a 500 and not a 404.
        if (!uploadJson(*upload, body)) {
            return jsonError(500, "the stored upload cannot be read");
        }
        return jsonResponse(200, body);
    }

    HttpResponse testSummary(int32_t testId, const Target& target, bool csv) {
        UploadFilter filter;
        std::string error;
        if (!readFilter(target, filter, error)) {
            return jsonError(400, error);
        }
        // The test id is not checked for existence; an id without results simply reaches summarise
        // with no values. The filters narrow the uploads whose results are counted.
        std::vector<RendererSummary> rows = summarise(store_.testValues(testId, filter));
        if (csv) {
            return csvResponse(summaryCsv(testId, rows),
                               "test-" + std::to_string(testId) + "-summary.csv");
        }
        return jsonResponse(200, summaryJson(testId, rows));
    }

    // The checks run in a fixed order: the connection, the presence of credentials, the login, and
    // ownership in the store. The upload is not looked up before the login has succeeded, so an
    // anonymous caller learns nothing about ids.
    HttpResponse deleteUpload(const HttpRequest& request, int64_t id) {
        if (!request.tls) {
            // Basic credentials in the clear would be given away on the wire.
            return jsonError(403, "deleting needs HTTPS");
        }
        std::string name;
        std::string password;
        if (!basicCredentials(request.authorization, name, password)) {
            HttpResponse response = jsonError(401, "log in with HTTP Basic authentication");
            // A 401 must name the scheme it expects; with this header a client knows to send Basic
            // credentials.
            response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"brisquel\"");
            return response;
        }
        Account account;
        LoginVerdict verdict = logins_.check(name, password, request.clientAddress, account);
        sodium_memzero(password.data(), password.size());
        if (verdict == LoginVerdict::Throttled) {
            // Here the status can say what happened, so a throttled login is a 429, while upload
            // has to use 400 for its client.
            HttpResponse response = jsonError(429, throttledText());
            response.headers.emplace_back("Retry-After",
                                          std::to_string(logins_.rules().windowSeconds));
            return response;
        }
        if (verdict == LoginVerdict::Refused) {
            return jsonError(403, "wrong user name or password");
        }
        if (!store_.deleteUpload(id, account.id)) {
            // The same answer for "not there" and "not yours": ids of others tell nothing.
            return jsonError(404, "no such upload of yours");
        }
        return jsonResponse(200, Json{{"deleted", id}});
    }

    // Splits a Basic header into name and password, and leaves both untouched when it returns
    // false. On success the password belongs to the caller, who has to wipe it.
    static bool basicCredentials(const std::string& header, std::string& name,
                                 std::string& password) {
        constexpr std::string_view Scheme = "Basic ";
        // A header no longer than the scheme has no credentials in it, so the view made below is
        // never empty.
        if (header.size() <= Scheme.size() || header.compare(0, Scheme.size(), Scheme) != 0) {
            return false;
        }
        std::string_view encoded = std::string_view(header).substr(Scheme.size());
        // Base64 turns four characters into at most three bytes, so a buffer as long as the
        // encoded text is big enough. It is cut to the real length after decoding.
        std::string decoded(encoded.size(), '\0');
        size_t length = 0;
        // With no characters to ignore and no end pointer, the whole text has to be valid, padded
        // base64. Stray characters at the end make it fail instead of being dropped.
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                              encoded.data(), encoded.size(), nullptr, &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0) {
            return false;
        }
        decoded.resize(length);
        // The first colon divides the two, so a password may contain colons but a name cannot:
        // "ann:a:b" gives "ann" and "a:b".
        size_t colon = decoded.find(':');
        if (colon == std::string::npos) {
            sodium_memzero(decoded.data(), decoded.size());
            return false;
        }
        name = decoded.substr(0, colon);
        password = decoded.substr(colon + 1);
        // The decoded text is a second copy of the password and is wiped once both parts are
        // copied out.
        sodium_memzero(decoded.data(), decoded.size());
        return true;
    }

    // Not owned: the store and the login checker must outlive the handler that makeRoutes returns.
    Store& store_;
    LoginChecker& logins_;
    WebPages pages_;
};

}  // namespace

HttpHandler makeRoutes(Store& store, LoginChecker& logins, WebOptions web) {
    // The lambda holds the Routes object by shared pointer, so copies of the handler use the same
    // one and it lives as long as the last of them. The lane function is static and needs no
    // object.
    auto routes = std::make_shared<Routes>(store, logins, web);
    return HttpHandler{Routes::lane,
                       [routes](HttpRequest& request) { return routes->handle(request); }};
}

}  // namespace brisquel::server
