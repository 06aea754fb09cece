/*
 * Searches text for several byte patterns in one reading, or for one pair of adjacent bytes, at
 * the widest step the processor offers. NextPlaces and FindPair ask for 32 bytes at once and hand
 * over to their Reading forms, which pick an AVX2, SSE2 or plain C++ way. The ways of one search
 * give the same answer, so the width changes only the speed. The block search returns the start of
 * a 64-byte block with a bit mask and reads past last, so its caller must own those extra bytes.
 * The pair search returns the exact place and stays inside [p, end).
 */
#include "rewriter/text/ByteScan.h"

#include "platform/platform.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace bytescan {

std::size_t PlaceBytes::Reach() const
{
    // Starts at 1 even without pairs, because the test of lead always looks at the byte after it.
    std::size_t reach = 1;
    for (const FoldedPair& pair : pairs) reach = std::max({reach, pair.firstAt, pair.secondAt});
    return reach;
}

namespace {

// Without SSE2: 8 bytes at a time in a 64-bit word, each search giving the high bit of each
// byte where it holds (as in MaskOf64Portable), the bits gathered once for all of them.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline std::uint64_t Word(const char* p)
{
    // Copying through memcpy lets p have any alignment; the searches read at odd offsets such as q
    // + 1.
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The high bit of each byte of word that equals the byte of pattern (kOnes * value).
inline std::uint64_t HighsWhereEqual(std::uint64_t word, std::uint64_t pattern)
{
    // A byte of x is zero exactly where the two are equal. Adding 0x7F to its low seven bits
    // raises the high bit unless they are all zero, and or-ing x covers a byte of 0x80 or more:
    // 0x00 gives 0x7F and counts as equal, 0x01 gives 0x80 and 0x80 gives 0xFF, which do not. The
    // largest sum is 0xFE, so no carry reaches the next byte and the result is exact.
    const std::uint64_t x = word ^ pattern;
    return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
}

// Steps whole blocks, so a block that begins just before last is still read to its end and may
// report places at or after last. *places is written only when a block is found.
const char* NextPlacesPortable(const char* p, const char* last, const PlaceBytes& bytes, std::uint64_t* places)
{
    const std::uint64_t single = kOnes * static_cast<unsigned char>(bytes.single);
    const std::uint64_t lead = kOnes * static_cast<unsigned char>(bytes.lead);
    // Only the text is folded here, so the bytes of a pair must already have bit 0x20 set, or they
    // can never match: "N" (0x4E) becomes 0x6E and equals a pair's "n".
    const std::uint64_t fold = kOnes * 0x20;
    for (; p < last; p += 64) {
        std::uint64_t found = 0;
        for (int w = 0; w < 8; ++w) {
            const char* q = p + 8 * w;
            const std::uint64_t word = Word(q);
            // A byte from 0x40 to 0x7F is 01 in its two high bits.
            const std::uint64_t letters = HighsWhereEqual(Word(q + 1) & (kOnes * 0xC0), kOnes * 0x40);
            // The word read from q + 1 lines each byte up with its successor, so a lead is dropped
            // when a letter follows it, even across the border of two words.
            std::uint64_t highs = HighsWhereEqual(word, single) | (HighsWhereEqual(word, lead) & ~letters);
            for (const FoldedPair& pair : bytes.pairs)
                highs |= HighsWhereEqual(Word(q + pair.firstAt) | fold, kOnes * static_cast<unsigned char>(pair.first)) &
                         HighsWhereEqual(Word(q + pair.secondAt) | fold, kOnes * static_cast<unsigned char>(pair.second));
            // The eight high bits gathered into the low byte, byte k's bit at bit k.
            found |= (((highs >> 7) * 0x0102040810204080ULL) >> 56) << (8 * w);
        }
        if (found != 0) {
            *places = found;
            // This is the start of the block, not the first place in it. A caller going on must
            // start at p + 64, or it gets the same block again.
            return p;
        }
    }
    return nullptr;
}

#if defined(__SSE2__)

// Up to this many pairs, their bytes stand ready in registers (or on the stack) for the loop.
constexpr std::size_t kReadyPairs = 8;

const char* NextPlacesSse2(const char* p, const char* last, const PlaceBytes& bytes, std::uint64_t* places)
{
    const __m128i single = _mm_set1_epi8(bytes.single);
    const __m128i lead = _mm_set1_epi8(bytes.lead);
    const __m128i belowLetters = _mm_set1_epi8(0x40);
    const __m128i fold = _mm_set1_epi8(0x20);
    const std::size_t pairCount = bytes.pairs.size();
    // Nothing here checks the number of pairs: more than kReadyPairs would write past these
    // arrays. NextPlacesReading sends longer lists to the portable way.
    __m128i first[kReadyPairs];
    __m128i second[kReadyPairs];
    for (std::size_t k = 0; k < pairCount; ++k) {
        first[k] = _mm_set1_epi8(bytes.pairs[k].first);
        second[k] = _mm_set1_epi8(bytes.pairs[k].second);
    }
    const auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const auto part = [&](const char* q) {
        const __m128i b = load(q);
        // A signed byte below 0x40: every byte but those from 0x40 to 0x7F.
        __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(b, single),
                                    _mm_and_si128(_mm_cmpeq_epi8(b, lead), _mm_cmplt_epi8(load(q + 1), belowLetters)));
        for (std::size_t k = 0; k < pairCount; ++k) {
            const FoldedPair& pair = bytes.pairs[k];
            hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(load(q + pair.firstAt), fold), first[k]),
                                                    _mm_cmpeq_epi8(_mm_or_si128(load(q + pair.secondAt), fold), second[k])));
        }
        return hits;
    };
    for (; p < last; p += 64) {
        const __m128i h0 = part(p);
        const __m128i h1 = part(p + 16);
        const __m128i h2 = part(p + 32);
        const __m128i h3 = part(p + 48);
        // One test of all four parts together passes over an empty block without building its
        // mask.
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3))) == 0) continue;
        const auto bits = [](__m128i h) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(h))); };
        *places = bits(h0) | bits(h1) << 16 | bits(h2) << 32 | bits(h3) << 48;
        return p;
    }
    return nullptr;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define BYTESCAN_AVX2 1

// Lets these functions use AVX2 instructions while the rest of the file is built for the basic
// processor. They may run only after the processor has been asked for AVX2.
#define BYTESCAN_AVX2_FN __attribute__((target("avx2"))) inline

BYTESCAN_AVX2_FN __m256i Load32(const char* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The places in the 32 bytes from q: of single, of lead before a byte below 0x40 as a signed
// byte (every byte but those from 0x40 to 0x7F), and of each pair (onePair: there is one only).
template <bool onePair>
BYTESCAN_AVX2_FN __m256i Places32(const char* q, __m256i single, __m256i lead, const __m256i* first, const __m256i* second,
                                  const PlaceBytes& bytes)
{
    const __m256i fold = _mm256_set1_epi8(0x20);
    const __m256i b = Load32(q);
    // The comparison is signed, so bytes from 0x80 up are negative and count as below 0x40, which
    // keeps a lead before a multi-byte character.
    __m256i hits = _mm256_or_si256(_mm256_cmpeq_epi8(b, single),
                                   _mm256_and_si256(_mm256_cmpeq_epi8(b, lead), _mm256_cmpgt_epi8(_mm256_set1_epi8(0x40), Load32(q + 1))));
    // With onePair the count is fixed when compiling and the loop can vanish; that form is right
    // only for a list of exactly one pair.
    const std::size_t count = onePair ? 1 : bytes.pairs.size();
    for (std::size_t k = 0; k < count; ++k) {
        const FoldedPair& pair = bytes.pairs[k];
        hits = _mm256_or_si256(hits, _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(Load32(q + pair.firstAt), fold), first[k]),
                                                      _mm256_cmpeq_epi8(_mm256_or_si256(Load32(q + pair.secondAt), fold), second[k])));
    }
    return hits;
}

template <bool onePair>
BYTESCAN_AVX2_FN const char* NextPlacesAvx2(const char* p, const char* last, const PlaceBytes& bytes, std::uint64_t* places)
{
    const __m256i single = _mm256_set1_epi8(bytes.single);
    const __m256i lead = _mm256_set1_epi8(bytes.lead);
    __m256i first[kReadyPairs];
    __m256i second[kReadyPairs];
    for (std::size_t k = 0; k < bytes.pairs.size(); ++k) {
        first[k] = _mm256_set1_epi8(bytes.pairs[k].first);
        second[k] = _mm256_set1_epi8(bytes.pairs[k].second);
    }
    for (; p < last; p += 64) {
        const __m256i h0 = Places32<onePair>(p, single, lead, first, second, bytes);
        const __m256i h1 = Places32<onePair>(p + 32, single, lead, first, second, bytes);
        const __m256i any = _mm256_or_si256(h0, h1);
        if (_mm256_testz_si256(any, any)) continue;
        *places = static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(h0))) |
                  static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(h1))) << 32;
        return p;
    }
    return nullptr;
}

BYTESCAN_AVX2_FN std::uint64_t Bits32(__m256i hits)
{
    // The step through unsigned matters: a hit in byte 31 makes the int negative, and widening it
    // directly would set bits 32 to 63 too, as false hits in the upper half.
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(hits)));
}

// Reads 33 bytes from q, since the second byte of the last place lies at q + 32.
BYTESCAN_AVX2_FN __m256i PairsAt32(const char* q, __m256i a, __m256i b)
{
    return _mm256_and_si256(_mm256_cmpeq_epi8(Load32(q), a), _mm256_cmpeq_epi8(Load32(q + 1), b));
}

// For 200 bytes there are 199 places: one step of 128, two of 32 while more than 32 bytes remain,
// then the last 7 one by one.
__attribute__((target("avx2"))) const char* FindPairAvx2(const char* p, const char* end, char first, char second)
{
    const __m256i a = _mm256_set1_epi8(first);
    const __m256i b = _mm256_set1_epi8(second);
    // 128 places a step, whose second bytes reach one byte past them; then 32 at a time.
    if (end - p > 128) {
        // The last byte a step reads is p[128], so p may go up to end - 129. The length test above
        // keeps that pointer from falling before the start of the text.
        for (const char* const last = end - 129; p <= last; p += 128) {
            const __m256i h0 = PairsAt32(p, a, b);
            const __m256i h1 = PairsAt32(p + 32, a, b);
            const __m256i h2 = PairsAt32(p + 64, a, b);
            const __m256i h3 = PairsAt32(p + 96, a, b);
            const __m256i any = _mm256_or_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h2, h3));
            if (_mm256_testz_si256(any, any)) continue;
            // The lower 64 places are asked first so that the earliest one wins. If they hold
            // none, the upper mask cannot be zero, which LowestBit needs.
            if (const std::uint64_t low = Bits32(h0) | Bits32(h1) << 32) return p + LowestBit(low);
            return p + 64 + LowestBit(Bits32(h2) | Bits32(h3) << 32);
        }
    }
    for (; end - p > 32; p += 32)
        if (const std::uint64_t found = Bits32(PairsAt32(p, a, b))) return p + LowestBit(found);
    // The condition also ends the search at once for an empty text or a single byte, which can
    // hold no pair.
    for (; end - p > 1; ++p)
        if (p[0] == first && p[1] == second) return p;
    return nullptr;
}

__attribute__((target("avx2"))) const char* NextPlacesAvx2(const char* p, const char* last, const PlaceBytes& bytes,
                                                            std::uint64_t* places)
{
    // Mostly one text is looked for: its pair's bytes then stay in registers.
    return bytes.pairs.size() == 1 ? NextPlacesAvx2<true>(p, last, bytes, places) : NextPlacesAvx2<false>(p, last, bytes, places);
}
#endif

#endif

}  // namespace

const char* NextPlacesReading(std::size_t bytesAtOnce, const char* p, const char* last, const PlaceBytes& bytes,
                              std::uint64_t* places)
{
#if defined(__SSE2__)
    // A list with more pairs than the ready arrays hold takes the portable way, whatever width is
    // asked for.
    if (bytes.pairs.size() <= kReadyPairs && bytesAtOnce >= 16) {
#if defined(BYTESCAN_AVX2)
        // The processor is asked once, on the first call that gets here, and the answer is kept.
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2 && bytesAtOnce >= 32) return NextPlacesAvx2(p, last, bytes, places);
#endif
        return NextPlacesSse2(p, last, bytes, places);
    }
#else
    static_cast<void>(bytesAtOnce);  // one width only: a word at a time
#endif
    return NextPlacesPortable(p, last, bytes, places);
}

namespace {

const char* FindPairByFirstByte(const char* p, const char* end, char a, char b)
{
    while (end - p > 1) {
        // The last byte is left out of the search for a, so hit[1] is always inside the text.
        const char* hit = platform::FindByte(p, a, static_cast<std::size_t>(end - p - 1));
        if (!hit) return nullptr;
        if (hit[1] == b) return hit;
        // Goes on one byte after the hit, not two, because the byte that failed as b may itself be
        // an a: in "xx4" the pair "x4" begins at the second "x".
        p = hit + 1;
    }
    return nullptr;
}

}  // namespace

const char* FindPairReading(std::size_t bytesAtOnce, const char* p, const char* end, char a, char b)
{
#if defined(BYTESCAN_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && bytesAtOnce >= 32) return FindPairAvx2(p, end, a, b);
#else
    static_cast<void>(bytesAtOnce);  // one way only
#endif
    return FindPairByFirstByte(p, end, a, b);
}

const char* FindPair(const char* p, const char* end, char a, char b)
{
    // 32 is an upper limit, not a demand: without AVX2 the search falls back to looking for the
    // first byte.
    return FindPairReading(32, p, end, a, b);
}

const char* NextPlaces(const char* p, const char* last, const PlaceBytes& bytes, std::uint64_t* places)
{
    return NextPlacesReading(32, p, last, bytes, places);
}

}  // namespace bytescan
