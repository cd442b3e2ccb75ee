// The default store: one SQLite 3 file in WAL mode with synchronous=FULL, so an upload answered
// with 200 survives a crash of the process or the machine. Created on first use.
#pragma once

#include <memory>
#include <string>

#include "server/store.h"

namespace brisquel::server {

std::unique_ptr<Store> openSqliteStore(const std::string& path);

}  // namespace brisquel::server
