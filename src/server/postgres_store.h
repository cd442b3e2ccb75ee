// The store for more than one machine: PostgreSQL through libpqxx. Several server processes
// can share one database; schema changes take an advisory lock, so starting them together is
// safe.
#pragma once

#include <memory>
#include <string>

#include "server/store.h"

namespace brisquel::server {

std::unique_ptr<Store> openPostgresStore(const std::string& url);

}  // namespace brisquel::server
