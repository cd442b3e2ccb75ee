// `brisquel send REPORT.json`: sends a run saved earlier with `brisquel run --json`, so a run
// made while the network was down is not lost. Depends on the report reader and the upload.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "app/command.h"
#include "app/command_line.h"
#include "app/command_line_upload.h"
#include "platform/safe_text.h"
#include "report/json_report.h"

namespace brisquel {
namespace {

int sendMain(int argc, char** argv) {
    CLI::App app{
        "Sends a run saved with 'brisquel run --json FILE' to the results server.\n"
        "Exit status: 0 accepted, 4 refused by the server, 5 server not reached, 7 cancelled "
        "at the password prompt.",
        "brisquel send"};
    std::string reportPath;
    CommandLineUpload options;
    app.add_option("REPORT", reportPath, "JSON report written by 'brisquel run --json'")
        ->required();
    addUploadOptions(app, options);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv)) {
        return *status;
    }

    ResultsStore store;
    ReportInfo info;
    std::string error;
    if (!readJsonReport(reportPath, store, info, error)) {
        // The reader's message can quote the report (a member's name).
        std::fprintf(stderr, "brisquel send: %s\n", printableText(error).c_str());
        return EXIT_FAILURE_GENERIC;
    }
    PreparedUpload prepared;
    if (!prepareUpload(options, prepared, error)) {
        std::fprintf(stderr, "brisquel send: %s\n", error.c_str());
        return prepared.refusalStatus;
    }
    return uploadFromCommandLine(store, prepared, true);
}

const CommandRegistration registration(Command{
    "send", "send a run saved with 'run --json' to the results server", sendMain});

}  // namespace
}  // namespace brisquel
