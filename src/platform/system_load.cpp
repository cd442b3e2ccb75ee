/*
 * Asks the system about load, processors, affinity and kernel, answering with zeros, 1 or an empty
 * text when a query fails. CPU lists move between text, a vector of numbers and the kernel's mask:
 * parseCpuList makes the vector that pinProcess turns into a mask, and cpuListText writes a vector
 * back as text.
 */
#include "platform/system_load.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace brisquel {

std::array<double, 3> loadAverages() {
    std::array<double, 3> loads{};
    double values[3] = {0, 0, 0};
    // Fewer than three samples may come back; a partial answer is dropped in favour of zeros.
    if (getloadavg(values, 3) == 3) {
        loads = {values[0], values[1], values[2]};
    }
    return loads;
}

int onlineProcessors() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

std::string affinityText() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return "";
    }
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpuListText(cpus);
}

std::string kernelText() {
    utsname name{};
    if (uname(&name) != 0) {
        return "";
    }
    return std::string(name.sysname) + " " + name.release + " " + name.version + " " + name.machine;
}

bool parseCpuList(const std::string& text, std::vector<int>& cpus, std::string& error) {
    cpus.clear();
    size_t start = 0;
    auto number = [](const std::string& item, int& value) {
        // Five digits at most keep atoi within int, and the digit test refuses signs and blanks.
        if (item.empty() || item.size() > 5 ||
            !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        value = std::atoi(item.c_str());
        return value < CPU_SETSIZE;
    };
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Only the first dash splits: "1-2-3" leaves "2-3" as the second number, which fails the
        // digit test. A single number fills both ends, a range of one.
        const size_t dash = item.find('-');
        int first = 0;
        int last = 0;
        const bool ok = dash == std::string::npos
                            ? number(item, first) && number(item, last)
                            : number(item.substr(0, dash), first) &&
                                  number(item.substr(dash + 1), last) && first <= last;
        // `cpus` may already hold earlier items here, so it counts only when the result is true.
        if (!ok) {
            error = "'" + text + "' is not a CPU list such as 0-3,6 (CPUs 0 to " +
                    std::to_string(CPU_SETSIZE - 1) + ")";
            return false;
        }
        for (int cpu = first; cpu <= last; ++cpu) {
            cpus.push_back(cpu);
        }
        if (comma == std::string::npos) {
            break;
        }
        // After a trailing comma the next item is empty and is refused, as in "0,".
        start = comma + 1;
    }
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return true;
}

std::string cpuListText(const std::vector<int>& cpus) {
    std::string text;
    for (size_t i = 0; i < cpus.size();) {
        size_t j = i;
        // Extends the run while numbers are consecutive, so the input should be ascending:
        // 0,1,2,3,6 gives "0-3", then ",6".
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) {
            ++j;
        }
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(cpus[i]);
        if (j > i) {
            text += '-' + std::to_string(cpus[j]);
        }
        i = j + 1;
    }
    return text;
}

bool pinProcess(const std::vector<int>& cpus, std::string& error) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) {
        // Numbers must be below CPU_SETSIZE, which parseCpuList ensures.
        CPU_SET(cpu, &set);
    }
    // Before EGL is up, so the driver's threads inherit the mask.
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        error = "cannot run on CPUs " + cpuListText(cpus) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace brisquel
