#pragma once

#include <deque>
#include <string>

#include "misc/io/ReplacingFile.h"

/// The output files of one run, replaced all together or not at all.
///
/// Each output is written completely to its temporary file (`add`, then the writer finishes it);
/// `commit` renames them into place only once every one is complete. Destroyed without `commit`
/// (a writer threw, a later output could not be written), it removes every temporary file, so
/// every output that existed before the run keeps its bytes. Outputs that are written in place
/// (devices, FIFOs) have received their bytes by then; there is nothing to take back.
///
/// The renames themselves are not one atomic step: should one of them fail (it needs nothing but
/// a directory entry in a directory already written to), the outputs renamed before it stay.
class OutputTransaction {
public:
    OutputTransaction() = default;
    OutputTransaction(const OutputTransaction&) = delete;
    OutputTransaction& operator=(const OutputTransaction&) = delete;

    /// Opens the output `path` (its temporary file); the reference stays valid as long as the
    /// transaction.
    ReplacingFile& add(const std::string& path);
    /// Renames every output into place, in the order they were added.
    void commit();

private:
    std::deque<ReplacingFile> files;
};
