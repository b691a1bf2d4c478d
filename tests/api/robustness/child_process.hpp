// Runs a piece of a test in a forked child process, for tests that change
// process-wide limits or measure a call's peak memory. The test executables
// that use it make no library or image-library call in the parent, so the
// child starts without OpenCV's worker threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Address-space limits mean nothing under the sanitizers, which reserve
// terabytes of shadow memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LESION_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LESION_SANITIZED_BUILD 1
#endif
#endif

namespace lesion::test {

// Bytes of address space the process holds now (VmSize), 0 if unknown.
inline std::uint64_t AddressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t kb = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kb;
            return kb * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

struct ChildResult {
    int status = 0;              // as from waitpid
    struct rusage usage {};      // of the child alone
    double seconds = 0.0;        // wall time
    std::string report;          // what the child wrote to its report descriptor
    std::string printed;         // what the child wrote to fds 1 and 2
    bool ExitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs `body(reportFd)` in a child whose fds 1 and 2 go to a temporary file;
// the child ends with body's return value as its exit status. `body` writes
// any explanation to reportFd.
inline ChildResult RunInChild(const std::function<int(int reportFd)>& body) {
    ChildResult r;
    std::FILE* captured = std::tmpfile();
    std::FILE* report = std::tmpfile();
    if (captured == nullptr || report == nullptr) {
        r.report = "no temporary file";
        r.status = -1;
        return r;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::fileno(captured), 1);
        ::dup2(::fileno(captured), 2);
        const int code = body(::fileno(report));
        std::fflush(nullptr);
        ::_exit(code);
    }
    if (pid < 0 || ::wait4(pid, &r.status, 0, &r.usage) != pid) r.status = -1;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto [file, text] : {std::pair{captured, &r.printed}, std::pair{report, &r.report}}) {
        std::rewind(file);
        for (int ch; (ch = std::fgetc(file)) != EOF;) *text += static_cast<char>(ch);
        std::fclose(file);
    }
    return r;
}

// Writes `text` to a report descriptor.
inline void Report(int fd, const std::string& text) {
    if (::write(fd, text.data(), text.size()) < 0) return;
}

// How a child ended, for failure messages.
inline std::string Describe(const ChildResult& r) {
    std::string s;
    if (WIFEXITED(r.status)) s = "exit status " + std::to_string(WEXITSTATUS(r.status));
    else if (WIFSIGNALED(r.status)) s = "killed by signal " + std::to_string(WTERMSIG(r.status));
    else s = "no child";
    if (!r.report.empty()) s += "; " + r.report;
    if (!r.printed.empty()) s += "; printed: " + r.printed;
    return s;
}

}  // namespace lesion::test
