// `lesion-contour serve` as a child process for the tests that measure it
// from outside: its port, and its memory as the kernel counts it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace lesion::test {

struct ServedTool {
    pid_t pid = -1;
    int port = 0;
};

// Starts the tool on a free loopback port; the port from the line it prints.
inline ServedTool StartServedTool() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(LESION_CONTOUR_TOOL, LESION_CONTOUR_TOOL, "serve", "--port", "0", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) line += c;
    ::close(out[0]);
    const auto colon = line.rfind(':');
    ServedTool server{pid, colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1)};
    if (server.port <= 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("the server did not start: " + line);
    }
    return server;
}

inline void StopServedTool(const ServedTool& server) {
    ::kill(server.pid, SIGTERM);
    ::waitpid(server.pid, nullptr, 0);
}

// A line of /proc/PID/status in MiB: "VmRSS:" the resident size now,
// "VmHWM:" its peak.
inline double StatusMiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + field.size()) / 1024.0;
    return 0.0;
}

// Starts the peak resident size (VmHWM) afresh from the present one.
inline bool ResetPeakResident(pid_t pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace lesion::test
