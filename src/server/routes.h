// What the server answers: the upload the client sends (POST /glupload.jsp) and the read API
// under /api/v1 (JSON, and CSV for the lists), with DELETE of one's own upload, and the web pages
// for every other path.
#pragma once

#include "server/accounts.h"
#include "server/http_server.h"
#include "server/store.h"
#include "server/web_pages.h"

namespace brisquel::server {

HttpHandler makeRoutes(Store& store, LoginChecker& logins, WebOptions web = {});

}  // namespace brisquel::server
