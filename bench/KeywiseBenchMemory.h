#pragma once

// Resident-memory figures of this process, read from the kernel's status file.

#include <fstream>
#include <string>

// The value in kilobytes of a "/proc/self/status" field such as "VmRSS" or "VmHWM"; -1 when absent.
inline long readStatusKilobytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    const std::string prefix = std::string (field) + ":";

    while (std::getline (status, line))
        if (line.rfind (prefix, 0) == 0)
            return std::stol (line.substr (prefix.size()));

    return -1;
}

// Starts the peak ("VmHWM") again from the current resident size, so that one phase's peak can be
// read on its own; false where the kernel does not allow it.
inline bool resetPeakResident()
{
    std::ofstream clearRefs ("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return clearRefs.good();
}
