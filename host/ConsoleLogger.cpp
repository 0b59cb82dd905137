#include "host/ConsoleLogger.h"

void ConsoleLogger::progress(float) {}

void ConsoleLogger::log(const std::string& message, int kind) {
    // Quiet keeps only what tells the user the outcome: banners and statistics are noise then.
    if (quiet && (kind == LOG_STATS || kind == LOG_BANNER || kind == LOG_PROGRESS)) return;
    std::lock_guard<std::mutex> guard(lock);
    std::fprintf(out, "%s\n", message.c_str());
    std::fflush(out);
}
