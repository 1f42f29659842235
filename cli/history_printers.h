// What `history` prints: a table on standard output (its notes on standard
// error), or one JSON object.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/product.h"
#include "history/update_record.h"

namespace updater::cli {

struct HistoryReport {
    std::string file;                   // where the history is kept
    std::vector<UpdateRecord> entries;  // this product's, oldest first
    std::string device;                 // history --device: the only device shown; empty: all
    std::size_t skipped = 0;            // lines that were no record
    std::string error;                  // empty when the history could be read
    int exitStatus = 0;
};

void PrintHistoryText(const ProgramInfo& program, const HistoryReport& report);
void PrintHistoryJson(const ProgramInfo& program, const HistoryReport& report);

}  // namespace updater::cli
