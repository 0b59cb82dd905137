#include "host/OutputTransaction.h"

ReplacingFile& OutputTransaction::add(const std::string& path) {
    files.emplace_back();
    ReplacingFile& file = files.back();
    file.open(path);
    return file;
}

void OutputTransaction::commit() {
    // Finish everything first: a flush that fails (a full disk) stops the run before anything
    // was renamed.
    for (ReplacingFile& file : files) file.finish();
    for (ReplacingFile& file : files) file.commit();
}
