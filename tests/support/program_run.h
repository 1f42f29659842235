// Runs a program as a process to its end, as the command-line tests do:
// standard input from /dev/null, standard output and error caught in files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace updater::testing {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// `scratch` holds the caught output ("out", "err"); `environment` is the
// child's (null-terminated), this process's when null.
ProgramRun RunProgram(const std::string& program, std::vector<std::string> args,
                      const std::filesystem::path& scratch, char* const* environment = nullptr);

// A whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace updater::testing
