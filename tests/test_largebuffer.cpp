// Large buffers: sizes on both sides of the huge-page mark, the alignment
// that lets the system map them 2 MiB at a time, and vectors that grow
// and shrink through them keeping every element (the sanitizer build
// catches a buffer handed back to the wrong place or too small).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/system/largebuffer.h"

namespace {

TEST(LargeBuffer, BuffersOfEverySizeHoldWhatIsWrittenAndLargeOnesStartOnTheMark) {
    const std::size_t mark = largebuffer::kHugeBytes;
    for (const std::size_t bytes : {std::size_t(0), std::size_t(1), std::size_t(4096), mark - 1,
                                    mark, mark + 1, 3 * mark + 12345}) {
        auto* p = static_cast<unsigned char*>(largebuffer::allocate(bytes));
        ASSERT_NE(p, nullptr) << bytes;
        if (bytes >= mark) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % mark, 0u) << bytes;
        }
        if (bytes > 0) {
            std::memset(p, 0xA5, bytes);
            EXPECT_EQ(p[0], 0xA5);
            EXPECT_EQ(p[bytes - 1], 0xA5);
        }
        largebuffer::release(p, bytes);
    }
    largebuffer::release(nullptr, 0);
    largebuffer::release(nullptr, mark);
}

TEST(LargeBuffer, VectorsKeepTheirElementsThroughGrowthAcrossTheMark) {
    std::vector<std::uint32_t, largebuffer::Allocator<std::uint32_t>> v;
    const std::uint32_t n = 3 * largebuffer::kHugeBytes / sizeof(std::uint32_t);
    for (std::uint32_t i = 0; i < n; ++i) v.push_back(i * 7u);
    for (std::uint32_t i = 0; i < n; i += 4099) ASSERT_EQ(v[i], i * 7u) << i;
    EXPECT_EQ(v.back(), (n - 1) * 7u);
    // Values given are set; a copy is equal; shrinking to fit moves it back
    // below the mark.
    v.assign(n, 5u);
    EXPECT_EQ(v[n / 2], 5u);
    const auto copy = v;
    EXPECT_EQ(copy, v);
    v.resize(10);
    v.shrink_to_fit();
    EXPECT_EQ(v, decltype(v)(10, 5u));
}

}  // namespace
