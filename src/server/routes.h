// What the server answers: the upload the client sends (POST /glupload.jsp) and the read API
// under /api/v1 (JSON, and CSV for the lists), with DELETE of one's own upload.
#pragma once

#include "server/accounts.h"
#include "server/http_server.h"
#include "server/store.h"

namespace brisquel::server {

HttpHandler makeRoutes(Store& store, LoginChecker& logins);

}  // namespace brisquel::server
