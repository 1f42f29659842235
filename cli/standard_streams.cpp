#include "cli/standard_streams.h"

#include <cstdio>
#include <iostream>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace updater::cli {

void WholeLinesOnStandardError() {
#if !defined(_WIN32)  // the Windows runtime takes a line buffer as a full one
    // A line longer than this still goes out, in parts; none is that long.
    static char buffer[8192];
    std::setvbuf(stderr, buffer, _IOLBF, sizeof buffer);
    // std::cerr flushes after each << by default, which would write the
    // pieces of a line one by one; endl and the line buffer flush instead.
    std::cerr.unsetf(std::ios_base::unitbuf);
#endif
}

#if defined(_WIN32)

// The C runtime keeps descriptors 0 to 2 for the standard handles even when
// they are missing: no file opened later takes their numbers.
void OpenClosedStandardStreams() {}

// The C runtime's standard error is unbuffered: one fwrite is one write.
void WriteToStandardError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

#else

void OpenClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is `fd` itself: those below it are open.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// A pipe takes up to PIPE_BUF bytes whole; a longer text, or a write a
// signal cut short, goes on from where it stopped.
void WriteToStandardError(std::string_view text) {
    std::fflush(stderr);  // what was written through stdio goes first
    while (!text.empty()) {
        const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // nowhere to tell it
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

#endif

}  // namespace updater::cli
