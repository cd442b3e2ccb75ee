// A throw-away PostgreSQL cluster for one test: initdb and pg_ctl from the postgresql package
// in a temporary folder, run as an unprivileged user when the test runs as root (PostgreSQL
// refuses root), listening on 127.0.0.1 and a socket in that folder only.
#pragma once

#include <string>
#include <vector>

namespace brisquel::testing {

class PostgresCluster {
  public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool ok() const { return running_; }
    // Why the cluster did not start.
    const std::string& error() const { return error_; }

    // Makes a new empty database and returns its URL.
    std::string createDatabase(const std::string& name);

  private:
    bool runAsOwner(const std::string& program, const std::vector<std::string>& args);

    std::string directory_;
    std::string bin_;
    std::string error_;
    int port_ = 0;
    bool running_ = false;
};

}  // namespace brisquel::testing
