#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "structs/Dir.h"
#include "utils/adt/Stack.h"

namespace {

bool isAligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

TEST(Stack, CapacityGrowsToTheLargerOfNeedAndDouble) {
    struct Case {
        int reserved;  // capacity before the operation
        int needed;    // elements the operation must hold
        int expected;
    };
    const Case cases[] = {
        {0, 1, 1}, {8, 9, 16}, {1, 2, 2}, {2, 10, 10}, {2, 3, 4}, {5, 5, 5}, {5, 3, 5},
    };
    for (const Case& c : cases) {
        // Through push, one element at a time past the current capacity...
        Rarazo::Stack<int> pushed;
        pushed.reserve(c.reserved);
        ASSERT_EQ(pushed.capacity(), c.reserved);
        for (int i = 0; i < c.needed; ++i) pushed.push(i);
        if (c.needed == c.reserved + 1) {
            EXPECT_EQ(pushed.capacity(), c.expected) << c.needed;
        }
        // ...and through reserve, which follows the same rule.
        Rarazo::Stack<int> reserved;
        reserved.reserve(c.reserved);
        reserved.reserve(c.needed);
        EXPECT_EQ(reserved.capacity(), c.expected) << c.reserved << " -> " << c.needed;
    }
}

TEST(Stack, PushPopIndexAndIterate) {
    Rarazo::Stack<std::string> s;
    EXPECT_TRUE(s.isEmpty());
    for (const char* word : {"a", "bb", "ccc"}) s.push(word);
    EXPECT_EQ(s.size(), 3);
    EXPECT_EQ(s[1], "bb");
    EXPECT_EQ(s.back(), "ccc");
    std::string joined;
    for (const std::string& w : s) joined += w;
    EXPECT_EQ(joined, "abbccc");
    EXPECT_EQ(s.pop(), "ccc");
    EXPECT_EQ(s.size(), 2);
    s.emplace(4, 'x');
    EXPECT_EQ(s[2], "xxxx");
    const int capacity = s.capacity();
    s.clear();
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(s.capacity(), capacity);
}

TEST(Stack, PushingOwnElementWhileGrowing) {
    Rarazo::Stack<std::string> s{"first element, long enough to live on the heap"};
    ASSERT_EQ(s.capacity(), 1);
    s.push(s[0]);  // the argument lives in the block being replaced
    EXPECT_EQ(s.capacity(), 2);
    EXPECT_EQ(s[1], s[0]);
}

TEST(Stack, KeepsSixteenByteAlignment) {
    Rarazo::Stack<Dir> dirs;
    Rarazo::Stack<char> bytes;
    for (int i = 0; i < 100; ++i) {
        dirs.push(Dir(float(i), 0.f, 0.f));
        bytes.push(char(i));
        EXPECT_TRUE(isAligned16(dirs.data()));
        EXPECT_TRUE(isAligned16(bytes.data()));
    }
    EXPECT_EQ(dirs[99], Dir(99.f, 0.f, 0.f));
}

TEST(Stack, CopyAndMoveOwnElementsIndependently) {
    auto token = std::make_shared<int>(7);
    {
        Rarazo::Stack<std::shared_ptr<int>> a;
        for (int i = 0; i < 5; ++i) a.push(token);
        Rarazo::Stack<std::shared_ptr<int>> b = a;
        EXPECT_EQ(token.use_count(), 11);
        b.pop();
        EXPECT_EQ(a.size(), 5);
        EXPECT_EQ(b.size(), 4);
        Rarazo::Stack<std::shared_ptr<int>> c = std::move(b);
        EXPECT_EQ(b.size(), 0);
        EXPECT_EQ(b.capacity(), 0);
        EXPECT_EQ(c.size(), 4);
        a = c;
        EXPECT_EQ(a.size(), 4);
        EXPECT_EQ(token.use_count(), 9);
        a.resize(1);
        c.resize(6);  // value-initialised: empty pointers
        EXPECT_EQ(c[5], nullptr);
        EXPECT_EQ(token.use_count(), 6);
    }
    // Every element was destroyed exactly once.
    EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
