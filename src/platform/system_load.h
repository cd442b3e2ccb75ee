// What the operating system says about the machine a run shares: load averages, the CPUs the
// process may run on, the kernel; and pinning the process to a CPU list.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace brisquel {

// 1, 5 and 15 minutes; zeros when the system does not say.
std::array<double, 3> loadAverages();

int onlineProcessors();

// The CPUs this process may run on, in taskset's list form ("0-3,6"); empty when unknown.
std::string affinityText();

// "Linux 6.1.0-18-amd64 #1 SMP ... x86_64" from uname.
std::string kernelText();

// "0-3,6" into CPU numbers (sorted, each once). False with a reason for anything else.
bool parseCpuList(const std::string& text, std::vector<int>& cpus, std::string& error);

// The CPU numbers as a list ("0-3,6").
std::string cpuListText(const std::vector<int>& cpus);

// Restricts the whole process (every thread made afterwards) to `cpus`. False with a reason.
bool pinProcess(const std::vector<int>& cpus, std::string& error);

}  // namespace brisquel
