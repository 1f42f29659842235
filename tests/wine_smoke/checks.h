// A small check harness for the programs that run under Wine, where no
// GoogleTest is built: a failed check prints where and what, and the
// program ends with "NAME: N passed, N failed".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace smoke {

struct Tally {
    int passed = 0;
    int failed = 0;
};

inline Tally& Counts() {
    static Tally tally;
    return tally;
}

inline bool Record(bool ok, const std::string& what, const char* file, int line) {
    if (ok) {
        ++Counts().passed;
    } else {
        ++Counts().failed;
        std::printf("FAILED %s:%d: %s\n", file, line, what.c_str());
        std::fflush(stdout);
    }
    return ok;
}

inline std::string Show(const std::string& text) { return "\"" + text + "\""; }
inline std::string Show(const char* text) { return Show(std::string(text)); }
inline std::string Show(bool value) { return value ? "true" : "false"; }
template <class T>
std::string Show(T value) {
    return std::to_string(value);
}

template <class A, class B>
bool RecordEqual(const A& actual, const B& expected, const char* what, const char* file, int line) {
    if (actual == expected) return Record(true, what, file, line);
    return Record(false, std::string(what) + ": got " + Show(actual) + ", expected " + Show(expected), file, line);
}

// Prints the closing line; the exit status for main.
inline int Summary(const char* name) {
    std::printf("%s: %d passed, %d failed\n", name, Counts().passed, Counts().failed);
    std::fflush(stdout);
    return Counts().failed == 0 && Counts().passed > 0 ? 0 : 1;
}

}  // namespace smoke

#define SMOKE_CHECK(condition) ::smoke::Record((condition), #condition, __FILE__, __LINE__)
#define SMOKE_CHECK_EQ(actual, expected) \
    ::smoke::RecordEqual((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)
