// Looking for one byte value in many short pieces of text at once: a mask with a bit per byte
// of 64 bytes, made 16 bytes at a time with SSE2 where the compiler has it (every x86-64
// build), else 8 bytes at a time in a 64-bit word. Code that steps from line to line asks the
// mask instead of calling memchr once per line, which costs more than the search itself on
// lines of a few dozen bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bytescan {

// Bit i is set where p[i] == c, for i in [0, 64); the 64 bytes from p are read.
inline std::uint64_t MaskOf64Portable(const char* p, char c)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    std::uint64_t mask = 0;
    for (int word = 0; word < 8; ++word) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p + word * 8, 8);
        // A byte of x is zero exactly where the byte equals c; each zero byte gets its high bit
        // (the carry that can set a high bit above a zero byte is only ever above one).
        const std::uint64_t x = bytes ^ pattern;
        const std::uint64_t zero = ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
        // The eight high bits gathered into the low byte, byte k's bit at bit k (little-endian
        // order: byte k of the word is p[word * 8 + k]).
        const auto bits = static_cast<std::uint64_t>(((zero >> 7) * 0x0102040810204080ULL) >> 56);
        mask |= bits << (word * 8);
    }
    return mask;
}

inline std::uint64_t MaskOf64(const char* p, char c)
{
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi8(c);
    const auto part = [&](int k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern))));
    };
    return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
#else
    return MaskOf64Portable(p, c);
#endif
}

// Bit i is set where p[i] with its bit 0x20 set equals c (which has it set: a letter's lower-case
// form, a digit, "&" or "_" made 0x7F): the letters A to Z count as a to z, and a few other byte
// values match too. The 64 bytes from p are read.
inline std::uint64_t FoldedMaskOf64(const char* p, char c)
{
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi8(c);
    const __m128i fold = _mm_set1_epi8(0x20);
    const auto part = [&](int k) {
        const __m128i bytes = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), fold);
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern))));
    };
    return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
#else
    char folded[64];
    for (int i = 0; i < 64; ++i) folded[i] = static_cast<char>(p[i] | 0x20);
    return MaskOf64Portable(folded, c);
#endif
}

// Copies the 64 bytes from src to dst (which do not overlap) and returns MaskOf64(src, c), from
// one reading of them.
inline std::uint64_t CopyAndMaskOf64(char* dst, const char* src, char c)
{
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi8(c);
    const auto part = [&](int k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k), bytes);
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern))));
    };
    return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
#else
    std::memcpy(dst, src, 64);
    return MaskOf64Portable(src, c);
#endif
}

// Two bytes of a text at fixed places from its start (firstAt, secondAt), each with its bit 0x20
// set (as FoldedMaskOf64 takes them): where both stand so, the text may begin.
struct FoldedPair {
    std::size_t firstAt = 0;
    char first = 0;
    std::size_t secondAt = 0;
    char second = 0;
};

// Several searches of the same bytes in one reading of them, 64 bytes at a time: for a search
// that then looks closer at each place it is given, which this only narrows down.
struct PlaceBytes {
    char single = 0;  // every place of this byte
    // Every place of this byte where the next byte is none from 0x40 to 0x7F: a blank, a line
    // end, a control, punctuation, a digit or a byte of a multi-byte character, not a letter.
    char lead = 0;
    std::vector<FoldedPair> pairs;  // the places where a text may begin
    // How far past its place a byte is read: 1 for the byte after lead, or a pair's place.
    std::size_t Reach() const;
};

// The first block of 64 bytes from p on that holds one of the places of bytes, with a bit set
// for each (bit i for p[i]) in *places (a bit may stand for no place: the caller tells); null
// where no block that begins before last holds one. The bytes up to last + 64 + bytes.Reach()
// are read. It reads 32 bytes at once where the processor can (otherwise 16, or 8 without SSE2).
const char* NextPlaces(const char* p, const char* last, const PlaceBytes& bytes, std::uint64_t* places);
// The same, reading at most bytesAtOnce (8, 16 or 32) bytes at once: each way of reading gives
// the same places.
const char* NextPlacesReading(std::size_t bytesAtOnce, const char* p, const char* last, const PlaceBytes& bytes,
                              std::uint64_t* places);

// The first place in [p, end - 1) where a stands with b just after it, or null; the bytes in
// [p, end) are read. For a search whose first byte stands often where the text sought does not
// (the "x" of "0x..." values before the "4" of "640x480 "): one reading of the bytes, 64
// places at a time where the processor reads 32 bytes at once, where a search for a alone
// stops at each of them. Elsewhere it looks for a and then at the byte after each.
const char* FindPair(const char* p, const char* end, char a, char b);
// The same, reading at most bytesAtOnce (1 or 32) bytes at once: each way gives the same place.
const char* FindPairReading(std::size_t bytesAtOnce, const char* p, const char* end, char a, char b);

// How many times c stands in [p, end).
inline std::size_t CountOf(const char* p, const char* end, char c)
{
    std::size_t n = 0;
    for (; end - p >= 64; p += 64) n += static_cast<std::size_t>(__builtin_popcountll(MaskOf64(p, c)));
    for (; p < end; ++p) n += *p == c;
    return n;
}

// The bits of the first n of 32 bytes (n <= 32), for HasWithin32.
constexpr std::uint32_t FirstBits(std::size_t n)
{
    return n >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << n) - 1U;
}

// Whether c is among the bytes from p whose bits are set in within (FirstBits(n)), where the 32
// bytes from p may be read.
inline bool HasWithin32(const char* p, std::uint32_t within, char c)
{
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi8(c);
    const auto part = [&](int k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
    };
    std::uint32_t hits = part(0);
    if (within > 0xFFFFU) hits |= part(1) << 16;
    return (hits & within) != 0;
#else
    std::size_t n = 0;
    while (n < 32 && (within >> n & 1U) != 0) ++n;
    return std::memchr(p, c, n) != nullptr;
#endif
}

inline int LowestBit(std::uint64_t mask)
{
    return __builtin_ctzll(mask);
}

// The positions of one byte value in [begin, end), one after the other: each comes from the mask
// of the 64 bytes under way, made anew only when they hold no more.
class Finder {
public:
    Finder(const char* begin, const char* end, char c) : m_block(begin), m_end(end), m_c(c) { Load(); }

    // The next c after the one last given (from begin on at first), or null.
    const char* Next()
    {
        while (m_mask == 0) {
            if (m_end - m_block <= 64) return nullptr;
            m_block += 64;
            Load();
        }
        const char* found = m_block + LowestBit(m_mask);
        m_mask &= m_mask - 1;
        return found;
    }

private:
    void Load()
    {
        if (m_end - m_block >= 64) {
            m_mask = MaskOf64(m_block, m_c);
            return;
        }
        // The last bytes: no bit beyond the end.
        m_mask = 0;
        for (std::ptrdiff_t i = 0; i < m_end - m_block; ++i)
            if (m_block[i] == m_c) m_mask |= std::uint64_t{1} << i;
    }

    const char* m_block;  // the 64 bytes whose c's not yet given m_mask holds begin here
    std::uint64_t m_mask = 0;
    const char* const m_end;
    const char m_c;
};

// The LFs in [begin, end) that no CR stands just before (an LF at begin counts as one), one after
// the other: the line ends that a text of CR LF lines lacks.
class LoneLineFeeds {
public:
    LoneLineFeeds(const char* begin, const char* end) : m_begin(begin), m_lineFeeds(begin, end, '\n') {}

    // The next such LF after the one last given, or null.
    const char* Next()
    {
        while (const char* lf = m_lineFeeds.Next())
            if (lf == m_begin || lf[-1] != '\r') return lf;
        return nullptr;
    }

private:
    const char* const m_begin;
    Finder m_lineFeeds;
};

}  // namespace bytescan
