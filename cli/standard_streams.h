// Descriptors 0, 1 and 2 as the program starts. A caller may have closed
// them (`>&-`, `2>&-`); the next file opened would then take that number,
// and text meant for standard output or error would land in it (the trace
// file, a device).
#pragma once

#include <string_view>

namespace updater::cli {

// Opens each closed standard descriptor on the null device, so that what is
// written to it goes nowhere. Call before anything else is opened.
void OpenClosedStandardStreams();

// Standard error keeps what is written to it until a line is whole, and
// writes each line in one call: the lines of runs sharing the stream (a
// script's log) do not tear into each other. Call once, at the start.
void WholeLinesOnStandardError();

// `text` (whole lines) on standard error in one write, so that the lines of
// runs sharing the stream (a script's log) do not tear into each other.
void WriteToStandardError(std::string_view text);

}  // namespace updater::cli
