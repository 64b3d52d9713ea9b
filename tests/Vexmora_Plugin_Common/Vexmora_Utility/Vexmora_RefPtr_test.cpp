#include "Vexmora_Plugin_Common/Vexmora_Utility/Vexmora_RefPtr.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Counts destructions, so that a block freed twice or never shows.
struct Counted
{
    static inline int destroyed = 0;
    ~Counted() { destroyed++; }
};

TEST(VexmoraRefPtr, SharesOneBlockAndFreesItOnceWithTheLastHandle)
{
    Counted::destroyed = 0;
    {
        Vexmora_RefPtr<Counted> a(3);
        ASSERT_EQ(a.getSize(), 3u);
        Vexmora_RefPtr<Counted> b(a);
        EXPECT_EQ(b.get(), a.get());
        EXPECT_EQ(a.useCount(), 2);

        a.reset();   // the copy keeps the data alive
        EXPECT_EQ(a.get(), nullptr);
        EXPECT_EQ(a.getSize(), 0u);
        EXPECT_EQ(b.getSize(), 3u);
        EXPECT_EQ(Counted::destroyed, 0);

        b = b;   // self-assignment changes nothing
        EXPECT_EQ(b.useCount(), 1);

        Vexmora_RefPtr<Counted> c(2);
        c = b;   // releases c's own block (2 elements), shares b's
        EXPECT_EQ(Counted::destroyed, 2);
        EXPECT_EQ(c.useCount(), 2);

        Vexmora_RefPtr<Counted> d(std::move(c));   // a move takes the share over
        EXPECT_EQ(c.get(), nullptr);
        EXPECT_EQ(d.useCount(), 2);
    }
    EXPECT_EQ(Counted::destroyed, 5);
}

TEST(VexmoraRefPtr, EmptyAndZeroSizedHandles)
{
    Vexmora_RefPtr<double> empty, zero(0);
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_EQ(empty.getSize(), 0u);
    EXPECT_EQ(empty.useCount(), 0);
    EXPECT_EQ(zero.get(), nullptr);
    EXPECT_EQ(zero.getSize(), 0u);
    empty = zero;
    EXPECT_EQ(zero.useCount(), 2);
}

// Copies made and dropped on several threads at once leave the count exact.
TEST(VexmoraRefPtr, CountIsExactUnderConcurrentCopies)
{
    Counted::destroyed = 0;
    Vexmora_RefPtr<Counted> shared(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
    {
        threads.emplace_back([copy = shared] {
            for (int i = 0; i < 20000; i++)
            {
                Vexmora_RefPtr<Counted> a(copy), b;
                b = a;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(shared.useCount(), 1);
    EXPECT_EQ(Counted::destroyed, 0);
    shared.reset();
    EXPECT_EQ(Counted::destroyed, 1);
}

} // namespace
