#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/Exception.h"
#include "misc/multithreading/StandbyThread.h"

namespace {

struct Record {
    std::atomic<int> calls{0};
    std::thread::id thread;
    unsigned long long sum = 0;
};

Record record;

void remember(unsigned long long arg) {
    record.thread = std::this_thread::get_id();
    record.sum += arg;
    ++record.calls;
}

void fail(unsigned long long) { throw std::runtime_error("standby failure"); }

StandbyThread* reentered = nullptr;
void invokeAgain(unsigned long long) { reentered->invoke(remember, nullptr, false); }

TEST(StandbyThreadTest, RunsTasksInOrderOnItsOwnThread) {
    record.calls = 0;
    record.sum = 0;
    StandbyThread standby;
    for (unsigned long long i = 1; i <= 20; ++i) {
        standby.invoke(remember, reinterpret_cast<void*>(i), false);
    }
    standby.wait();
    EXPECT_EQ(record.calls.load(), 20);
    EXPECT_EQ(record.sum, 210u);
    EXPECT_NE(record.thread, std::this_thread::get_id());
}

TEST(StandbyThreadTest, TaskFailuresReachTheNextWait) {
    StandbyThread standby;
    standby.invoke(fail, nullptr, false);
    EXPECT_THROW(standby.wait(), std::runtime_error);
    standby.wait();  // reported once

    // A task that hands the thread a task of its own could never see it taken.
    reentered = &standby;
    standby.invoke(invokeAgain, nullptr, false);
    try {
        standby.wait();
        FAIL() << "no exception";
    } catch (const Exception::TODO& e) {
        EXPECT_EQ(e.getMessage(), "STOP@misc/multithreading/StandbyThread(38)");
    }
}

}  // namespace
