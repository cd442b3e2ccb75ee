/*
 * Lists and looks up the registered report formats and writes a finished run through one of them.
 * A real path goes straight to the format's own writer; stdout goes through a file in a temporary
 * folder, which is read back whole and copied out.
 */
#include "report/report_format.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/output_paths.h"
#include "platform/registry.h"

namespace brisquel {

bool registryBefore(const ReportFormat& a, const ReportFormat& b) {
    return std::strcmp(a.option, b.option) < 0;
}

std::span<const ReportFormat* const> reportFormats() {
    return Registry<ReportFormat>::rows();
}

const ReportFormat* findReportFormat(const std::string& option) {
    for (const ReportFormat* format : reportFormats()) {
        if (option == format->option) {
            return format;
        }
    }
    return nullptr;
}

bool writeReport(const ReportFormat& format, const FinishedRun& run, const std::string& path,
                 std::string& error) {
    if (path != STDOUT_PATH) {
        return format.write(run, path, error);
    }
    std::string folder =
        (std::filesystem::temp_directory_path() / "brisquel-report-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `folder` holds the real name from here on.
    if (mkdtemp(folder.data()) == nullptr) {
        error =
            std::string("cannot make a temporary folder for the report: ") + std::strerror(errno);
        return false;
    }
    // A writer may put its own temporary file beside the target, as the JSON one does; removing
    // the folder clears both.
    const std::string file = folder + "/report";
    bool written = format.write(run, file, error);
    if (written) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        written = in.good() || in.eof();
        if (!written || std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0) {
            error = "cannot write the --" + std::string(format.option) + " report to stdout";
            written = false;
        }
    }
    // Reached after success and failure alike; a failed removal neither throws nor changes the
    // outcome.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return written;
}

}  // namespace brisquel
