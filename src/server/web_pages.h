// The web pages of the server: the latest uploads and the best renderers per test family, one
// upload, two to four uploads side by side, one test's spread across uploads, and the account
// pages (log in, log out, my uploads with delete, and sign-up when registration is open).
// Rendered on the server from templates with escaping by default; readable without script.
#pragma once

#include <memory>
#include <optional>

#include "server/accounts.h"
#include "server/http_server.h"
#include "server/store.h"

namespace brisquel::server {

struct WebOptions {
    bool openRegistration = false;  // strangers may make accounts at /signup
    // A test's spread read before new uploads came is shown for at most this long; a deletion
    // makes it stale at once.
    int staleSeconds = 2;
    // A thread keeps every test's spread current, so pages seldom read a whole test.
    bool refreshSpreads = true;
};

class WebPages {
  public:
    WebPages(Store& store, LoginChecker& logins, WebOptions options);
    ~WebPages();
    WebPages(const WebPages&) = delete;
    WebPages& operator=(const WebPages&) = delete;

    // The answer for a page path; nullopt for paths that are not pages (the API, the upload).
    std::optional<HttpResponse> handle(HttpRequest& request);

    // Reads every test's spread now (a server does it in the background; a measurement first).
    void warm();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace brisquel::server
