// Running the command-line tools (ddhost, ddsim) as a user does, through the shell, and
// reading what they printed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The exit status (-1 when the program did not exit normally) and what it printed.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// `text` as one word of the shell, in single quotes.
inline std::string Quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The whole file, byte for byte; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs `program` with `args`, each quoted, the standard input from /dev/null (a tool that
// asks must not wait for an answer), the standard output and error into the files
// "stdout" and "stderr" in `dir`, which are read back. `output` replaces the redirection
// of the standard output (">&-" closes it, ">/dev/full" fills the disk); what it then
// prints is not read.
inline RunResult RunTool(const std::filesystem::path& dir, const std::string& program,
                         const std::vector<std::string>& args, const std::string& output = {}) {
    std::string cmd = Quoted(program);
    for (const auto& a : args) cmd += " " + Quoted(a);
    const std::filesystem::path out = dir / "stdout", err = dir / "stderr";
    std::error_code ec;
    std::filesystem::remove(out, ec);
    cmd += " </dev/null " + (output.empty() ? ">" + Quoted(out.string()) : output) + " 2>" + Quoted(err.string());
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
}

}  // namespace testsupport
