#include "report/report_format.h"

#include <unistd.h>

#include <cstring>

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

bool reportPathWritable(const std::string& path) {
    if (access(path.c_str(), F_OK) == 0) {
        return access(path.c_str(), W_OK) == 0;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace brisquel
