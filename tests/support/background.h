// A tool in a process of its own whose standard output a test reads as it comes, for the
// tests that interrupt a long command (Ctrl-C): every read and every wait is bounded, and
// a tool still running at the end is killed.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class Background {
public:
    explicit Background(std::vector<std::string> args) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Background() {
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads what the tool prints until `enough(output so far)` holds or the output ends,
    // waiting at most `quietMs` for each piece; true when `enough` held.
    bool ReadUntil(const std::function<bool(const std::string&)>& enough, int quietMs) {
        while (!enough(text_)) {
            if (!ReadSome(quietMs)) return false;
        }
        return true;
    }
    // Everything until the output ends, waiting at most `quietMs` for each piece.
    const std::string& ReadToEnd(int quietMs) {
        while (ReadSome(quietMs)) {
        }
        return text_;
    }
    void Signal(int signal) {
        if (pid_ > 0 && !exited_) ::kill(pid_, signal);
    }
    // The exit status, waiting at most `ms`; -1 when the tool did not end normally in
    // time (it is then killed).
    int Wait(int ms) {
        if (pid_ <= 0) return -1;
        int status = 0;
        pid_t done = 0;
        for (int waited = 0; (done = ::waitpid(pid_, &status, WNOHANG)) == 0 && waited < ms; waited += 100) ::usleep(100000);
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            exited_ = true;
            return -1;
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& out() const { return text_; }

private:
    bool ReadSome(int quietMs) {
        if (out_ < 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        text_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string text_;
};

}  // namespace testsupport
