// ddsim in a process of its own, for the tests that run the command-line tools against it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// ddsim on a free port; its first two lines give the HART-IP port and the terminal.
class Simulator {
public:
    explicit Simulator(std::vector<std::string> extra = {}) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> args = {DD_BIN_DIR "/ddsim", "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        // The two lines, waiting at most 30 s for them.
        std::string text;
        while (std::count(text.begin(), text.end(), '\n') < 2) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) break;
            char buf[256];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        first_ = text;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("hart-ip: ", 0) == 0) hartIp_ = line.substr(9);
            if (line.rfind("serial: ", 0) == 0) serial_ = line.substr(8);
        }
    }
    ~Simulator() { Stop(); }
    // SIGTERM, and the exit status (-1 when it did not exit normally).
    int Stop(int tenths = 200) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        // At most `tenths` tenths of a second (20 s) for it to end by itself; then it is
        // killed (and the exit is not normal).
        pid_t done = 0;
        for (int i = 0; i < tenths && (done = ::waitpid(pid_, &status, WNOHANG)) == 0; ++i) ::usleep(100000);
        if (done == 0) done = ::waitpid(pid_, &status, WNOHANG);
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        ::close(out_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& hartIp() const { return hartIp_; }
    const std::string& serial() const { return serial_; }
    const std::string& firstLines() const { return first_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string hartIp_, serial_, first_;
};

}  // namespace testsupport
