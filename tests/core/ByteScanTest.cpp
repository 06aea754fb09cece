// The masks of one byte value over 64 bytes, the finder that steps through a text with them,
// the search for two bytes side by side, and the platform's search for one byte (the Windows
// build's own), against a plain byte-by-byte look over random texts of every length around the 64-byte blocks.
#include "rewriter/text/ByteScan.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace byte_scan_test {
namespace {

std::uint64_t PlainMask(const char* p, char c)
{
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        if (p[i] == c) mask |= std::uint64_t{1} << i;
    return mask;
}

// Texts of a few byte values, high bytes and NUL among them, so that every value is often found
// and often next to others.
std::string RandomText(std::mt19937& random, std::size_t size)
{
    const char alphabet[] = {'\n', '\n', '"', '\\', 'a', ' ', '\0', '\x80', '\xFF', '\x8A', '\r'};
    std::string text(size, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    return text;
}

TEST(ByteScan, MasksHaveABitForEachByteOfTheValue)
{
    std::mt19937 random(64);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = RandomText(random, 64);
        for (const char c : {'\n', '"', '\\', '\0', '\x80', '\xFF', '\x8A', 'z'}) {
            SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
            const std::uint64_t expected = PlainMask(text.data(), c);
            EXPECT_EQ(bytescan::MaskOf64(text.data(), c), expected);
            EXPECT_EQ(bytescan::MaskOf64Portable(text.data(), c), expected);
        }
    }
    // Every byte the value, and none.
    const std::string all(64, '\n');
    EXPECT_EQ(bytescan::MaskOf64Portable(all.data(), '\n'), ~std::uint64_t{0});
    EXPECT_EQ(bytescan::MaskOf64(all.data(), '\n'), ~std::uint64_t{0});
    EXPECT_EQ(bytescan::MaskOf64Portable(all.data(), '\x8A'), 0U);
    EXPECT_EQ(bytescan::MaskOf64(all.data(), '\x8A'), 0U);
}

TEST(ByteScan, HasWithin32LooksAtTheFirstBytesOnly)
{
    for (std::size_t at = 0; at < 32; ++at) {
        std::string text(32, 'a');
        text[at] = '"';
        for (std::size_t n = 1; n <= 32; ++n)
            EXPECT_EQ(bytescan::HasWithin32(text.data(), bytescan::FirstBits(n), '"'), at < n) << at << " " << n;
    }
}

TEST(ByteScan, FinderGivesEveryPositionInOrder)
{
    std::mt19937 random(65);
    for (std::size_t size = 0; size <= 300; ++size) {
        for (int round = 0; round < 8; ++round) {
            // The text sits in a larger buffer: bytes after its end are the value too, and must not be found.
            std::string buffer = RandomText(random, size) + std::string(64, '\n');
            const char* begin = buffer.data();
            std::vector<std::size_t> expected;
            for (std::size_t i = 0; i < size; ++i)
                if (begin[i] == '\n') expected.push_back(i);
            std::vector<std::size_t> found;
            bytescan::Finder finder(begin, begin + size, '\n');
            while (const char* at = finder.Next()) found.push_back(static_cast<std::size_t>(at - begin));
            EXPECT_EQ(found, expected) << "size " << size;
            EXPECT_EQ(finder.Next(), nullptr);
        }
    }
}

TEST(ByteScan, FindByteGivesTheFirstAsAPlainLookDoes)
{
    std::mt19937 random(66);
    for (std::size_t size = 0; size <= 200; ++size) {
        for (int round = 0; round < 4; ++round) {
            // At every alignment, with the value sought just after the end: it must not be found.
            const std::size_t offset = static_cast<std::size_t>(round);
            for (const char c : {'\n', '\x8A', '\0', '\xFF'}) {
                std::string buffer = std::string(offset, c) + RandomText(random, size) + std::string(64, c);
                const char* begin = buffer.data() + offset;
                const char* expected = nullptr;
                for (std::size_t i = 0; i < size && !expected; ++i)
                    if (begin[i] == c) expected = begin + i;
                EXPECT_EQ(platform::FindByte(begin, c, size), expected) << "size " << size << " byte " << int(c);
            }
        }
    }
}

TEST(ByteScan, FindPairGivesTheFirstAsAPlainLookDoesAtEveryWidth)
{
    std::mt19937 random(67);
    for (std::size_t size = 0; size <= 300; ++size) {
        for (int round = 0; round < 6; ++round) {
            // The first byte often, the second once at most, so that the pair stands anywhere
            // or nowhere; it also straddles the end and stands after it, where it must not be
            // found.
            std::string text = RandomText(random, size);
            for (char& c : text)
                if (random() % 3 == 0) c = 'x';
            if (size > 0 && round < 4) text[random() % size] = '4';
            const std::string buffer = text + "4x4";
            const char* begin = buffer.data();
            const char* expected = nullptr;
            for (std::size_t i = 0; i + 1 < size && !expected; ++i)
                if (begin[i] == 'x' && begin[i + 1] == '4') expected = begin + i;
            for (const std::size_t width : {1, 32})
                EXPECT_EQ(bytescan::FindPairReading(width, begin, begin + size, 'x', '4'), expected)
                    << "size " << size << " width " << width << " " << ::testing::PrintToString(text);
        }
    }
}

// The places NextPlaces tells of in the 64 bytes from p, byte by byte.
std::uint64_t PlainPlaces(const char* p, const bytescan::PlaceBytes& bytes)
{
    std::uint64_t places = 0;
    for (int i = 0; i < 64; ++i) {
        const auto next = static_cast<unsigned char>(p[i + 1]);
        bool place = p[i] == bytes.single || (p[i] == bytes.lead && !(next >= 0x40 && next < 0x80));
        for (const bytescan::FoldedPair& pair : bytes.pairs)
            place = place || (static_cast<char>(p[i + pair.firstAt] | 0x20) == pair.first &&
                              static_cast<char>(p[i + pair.secondAt] | 0x20) == pair.second);
        if (place) places |= std::uint64_t{1} << i;
    }
    return places;
}

TEST(ByteScan, NextPlacesReadsAsTheBytesOneByOneAtEveryWidth)
{
    // The bytes around the edges of what follows a lead: "?" (0x3F), "@" (0x40), DEL (0x7F), a
    // high byte; letters of both cases for the pairs.
    const char alphabet[] = {'"', '\\', '\\', ';', ' ', '\n', '\r', '?', '@', '\x7F', '\x80', 's', 'S', 't', 'T', '5', '4', 'x'};
    const auto pair = [](std::size_t firstAt, char first, std::size_t secondAt, char second) {
        bytescan::FoldedPair folded;
        folded.firstAt = firstAt;
        folded.first = first;
        folded.secondAt = secondAt;
        folded.second = second;
        return folded;
    };
    struct Case {
        const char* name;
        std::vector<bytescan::FoldedPair> pairs;
    };
    const Case cases[] = {
        {"NoPair", {}},
        {"OnePair", {pair(3, 't', 9, '5')}},
        {"APairOfOneByte", {pair(0, 's', 0, 's')}},
        {"TwoPairs", {pair(3, 't', 9, '5'), pair(0, 's', 1, 't')}},
        // More than are kept ready in registers.
        {"ManyPairs", std::vector<bytescan::FoldedPair>(9, pair(2, 'x', 5, '4'))},
    };
    std::mt19937 random(2027);
    for (const Case& c : cases) {
        bytescan::PlaceBytes bytes;
        bytes.single = '"';
        bytes.lead = '\\';
        bytes.pairs = c.pairs;
        const std::size_t reach = bytes.Reach();
        for (int round = 0; round < 300; ++round) {
            // Few places: mostly x, so that blocks without any come between those with some.
            std::string text(64 * (1 + random() % 6) + reach, 'x');
            const std::size_t scattered = random() % 12;
            for (std::size_t k = 0; k < scattered; ++k) text[random() % text.size()] = alphabet[random() % sizeof alphabet];
            const char* const last = text.data() + text.size() - 64 - reach + 1;
            for (const std::size_t width : {8, 16, 32}) {
                SCOPED_TRACE(::testing::Message() << c.name << " width " << width << " " << ::testing::PrintToString(text));
                const char* p = text.data();
                std::uint64_t places = 0;
                while (const char* block = bytescan::NextPlacesReading(width, p, last, bytes, &places)) {
                    for (; p < block; p += 64) ASSERT_EQ(PlainPlaces(p, bytes), 0U) << "passed over at " << p - text.data();
                    ASSERT_EQ(block, p);
                    EXPECT_EQ(places, PlainPlaces(block, bytes)) << "at " << block - text.data();
                    ASSERT_NE(places, 0U);
                    p = block + 64;
                }
                for (; p < last; p += 64) ASSERT_EQ(PlainPlaces(p, bytes), 0U) << "passed over at " << p - text.data();
            }
        }
    }
}

}  // namespace
}  // namespace byte_scan_test
