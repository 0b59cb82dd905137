#include <gtest/gtest.h>

#include <memory>

#include "utils/adt/PushOwned.h"

namespace {

struct Base {
    virtual ~Base() = default;
};

struct Derived : Base {
    explicit Derived(int* live) : live(live) { ++*live; }
    ~Derived() override { --*live; }
    int* live;
};

TEST(PushOwned, TheListTakesTheObjectAndTheCallerKeepsItsType) {
    int live = 0;
    Rarazo::Stack<Base*, int> list;
    list.push(nullptr);  // the next push has to grow the list
    Derived* pushed = Rarazo::pushOwned(list, std::make_unique<Derived>(&live));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1], pushed);
    EXPECT_EQ(live, 1);  // the unique_ptr gave the object up instead of freeing it
    delete list[1];
    EXPECT_EQ(live, 0);
}

}  // namespace
