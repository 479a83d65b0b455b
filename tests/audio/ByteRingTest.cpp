/*
 * Tests ByteRing: a write is taken whole or refused, reads wrap around and keep the totals, a
 * reader gets buffered data before the end mark, a wait ends by timeout or cancel, and a capacity
 * change keeps the content.
 */
#include "ByteRing.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace audio::detail;
using namespace std::chrono_literals;

TEST(ByteRing, WholeBlockOrNothingAndWrapAround)
{
    ByteRing ring(8);
    EXPECT_TRUE(ring.write("abcdef", 6));
    // 6 of 8 bytes are used, leaving 2 free, so 3 bytes do not fit.
    EXPECT_FALSE(ring.write("xyz", 3)); // refused whole: the writer pauses
    EXPECT_EQ(ring.size(), 6u);
    char buf[16];
    std::size_t got = 0;
    EXPECT_EQ(ring.read(buf, 4, &got, 0ms), ByteRing::Status::Data);
    EXPECT_EQ(std::string(buf, got), "abcd");
    // After 4 bytes were read, 2 are left in the ring and 6 are free, so 5 bytes fit, written past
    // the end and on from the start.
    EXPECT_TRUE(ring.write("ghijk", 5)); // wraps
    EXPECT_EQ(ring.read(buf, 16, &got, 0ms), ByteRing::Status::Data);
    EXPECT_EQ(std::string(buf, got), "efghijk");
    EXPECT_EQ(ring.totalWritten(), 11u);
    EXPECT_EQ(ring.totalRead(), 11u);
}

TEST(ByteRing, EndAfterDataAndTimeouts)
{
    ByteRing ring(4);
    char buf[4];
    std::size_t got = 0;
    // The ring is empty and nothing writes, so a wait of 1 ms ends in TimedOut.
    EXPECT_EQ(ring.read(buf, 4, &got, 1ms), ByteRing::Status::TimedOut);
    ring.write("ab", 2);
    ring.setEnded();
    EXPECT_EQ(ring.read(buf, 4, &got, 0ms), ByteRing::Status::Data);
    // End comes only once the two bytes have been read.
    EXPECT_EQ(ring.read(buf, 4, &got, 0ms), ByteRing::Status::End);
}

TEST(ByteRing, CancelWakesABlockedReader)
{
    ByteRing ring(4);
    ByteRing::Status status = ByteRing::Status::Data;
    std::thread reader([&] {
        char buf[4];
        std::size_t got = 0;
        status = ring.read(buf, 4, &got, 60s);
    });
    ring.cancel();
    reader.join();
    EXPECT_EQ(status, ByteRing::Status::Cancelled);
}

TEST(ByteRing, GrowingKeepsTheContent)
{
    ByteRing ring(4);
    char buf[8];
    std::size_t got = 0;
    ring.write("abc", 3);
    ring.read(buf, 2, &got, 0ms);
    ring.write("de", 2); // wrapped: "cde" with the head at 2
    ring.setCapacity(8);
    EXPECT_EQ(ring.capacity(), 8u);
    EXPECT_TRUE(ring.write("fgh", 3));
    // The read returns the 3 old bytes and the 3 new ones in order, so the content survived the
    // growth.
    ring.read(buf, 8, &got, 0ms);
    EXPECT_EQ(std::string(buf, got), "cdefgh");
    ring.setCapacity(1); // never below the fill
    EXPECT_EQ(ring.capacity(), 1u);
}
