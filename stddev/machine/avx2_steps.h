#ifndef STDDEV_MACHINE_AVX2_STEPS_H
#define STDDEV_MACHINE_AVX2_STEPS_H

// The vector steps of machine.h in AVX2, for x86-64 processors that have it
// (with BMI1, BMI2 and FMA, which every one of them has), chosen at run time: one
// binary runs on every x86-64, and where AVX2 is there, the reader's loop is
// built for it. Each step gives, bit for bit, what the baseline form gives.
//
// Every function here carries the target itself, and only code built for
// that target calls it: the loop that uses them is instantiated inside a
// function of the same target (avx2_vectors::target).

#include "machine/lanes.h"
#include "machine/machine.h"

#if defined(__x86_64__) && defined(STDDEV_SSE2_STEPS) && !defined(STDDEV_NO_AVX2_STEPS)
#define STDDEV_HAS_AVX2_VECTORS 1
#include <immintrin.h>

namespace stddev {
namespace machine {

// The target of every function built for these steps, and of the loops
// built on them.
#define STDDEV_AVX2_TARGET gnu::target("avx2,bmi,bmi2,fma")

// The lane region of these steps: the lane algorithms (machine/lanes.h)
// included between its two marks are built for the same target.
#if defined(__clang__)
#define STDDEV_AVX2_LANE_REGION_BEGIN                                                   \
  _Pragma("clang attribute push(__attribute__((target(\"avx2,bmi,bmi2,fma\"))), \
apply_to = function)")
#define STDDEV_AVX2_LANE_REGION_END _Pragma("clang attribute pop")
#else
#define STDDEV_AVX2_LANE_REGION_BEGIN \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,bmi,bmi2,fma\")")
#define STDDEV_AVX2_LANE_REGION_END _Pragma("GCC pop_options")
#endif

// For each low nibble, in both 128-bit halves, the one white space byte
// (is_space) that has it, and 0 where none has: blank for 0, \t to \r for 9
// to 13. Made from is_space, which it must follow in full: every white space
// byte below 0x80 and alone with its nibble, and 0 not white space.
struct nibble_table {
  alignas(32) char byte[32];
};

constexpr nibble_table make_space_by_nibble_table() {
  nibble_table table{};
  int found = 0;
  for (int b = 1; b < 256; ++b) {
    if (!is_space(static_cast<char>(b))) continue;
    if (b >= 0x80 || table.byte[b & 15] != 0) return nibble_table{};  // fails the check below
    table.byte[b & 15] = table.byte[16 + (b & 15)] = static_cast<char>(b);
    ++found;
  }
  return found == 0 || is_space(0) ? nibble_table{} : table;
}

inline constexpr nibble_table space_by_nibble_table = make_space_by_nibble_table();
static_assert(space_by_nibble_table.byte[blank & 15] == blank,
              "white space must be found by its low nibble alone");

struct avx2_vectors {
  // The processor's features are read here, not only at start-up, so that a
  // reader made before main (in a static object's constructor) sees them.
  static bool available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
  }

  // The lanes count_line_ends_by counts line ends in: 128 bytes a step, in
  // 32 byte lanes, each of which a step adds at most 4 to.
  struct line_end_lanes {
    static constexpr std::ptrdiff_t bytes = 128;
    static constexpr std::ptrdiff_t most_steps = 63;
    using counts = __m256i;

    [[STDDEV_AVX2_TARGET]] static void clear(counts& sum) { sum = _mm256_setzero_si256(); }

    [[STDDEV_AVX2_TARGET]] static void add(counts& sum, const char* p) {
      const __m256i line_end = _mm256_set1_epi8('\n');
      const __m256i* const at = reinterpret_cast<const __m256i*>(p);
      const __m256i a = _mm256_add_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(at), line_end),
                                        _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), line_end));
      const __m256i b = _mm256_add_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(at + 2), line_end),
                                        _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 3), line_end));
      sum = _mm256_sub_epi8(sum, _mm256_add_epi8(a, b));
    }

    [[STDDEV_AVX2_TARGET]] static std::uint64_t line_ends(const counts& sum, std::ptrdiff_t) {
      const __m256i sums = _mm256_sad_epu8(sum, _mm256_setzero_si256());
      return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0) +
                                        _mm256_extract_epi64(sums, 1) +
                                        _mm256_extract_epi64(sums, 2) +
                                        _mm256_extract_epi64(sums, 3));
    }
  };

  // machine::count_line_ends by these lanes.
  [[gnu::flatten, STDDEV_AVX2_TARGET]] static std::uint64_t count_line_ends(const char* p,
                                                                            const char* end) {
    return count_line_ends_by<line_end_lanes>(p, end);
  }

  // The constants of the steps, made once, where the loop that uses them
  // starts. Each is hidden from the compiler as it is made: it would
  // otherwise build each one again wherever it is used, in three
  // instructions, rather than keep it in a register.
  [[STDDEV_AVX2_TARGET]] avx2_vectors()
      : space_by_nibble_(opaque(_mm256_load_si256(
            reinterpret_cast<const __m256i*>(space_by_nibble_table.byte)))),
        point_(opaque(_mm256_set1_epi8('.'))),
        zero_digit_(opaque(_mm256_set1_epi8('0'))),
        nine_(opaque(_mm256_set1_epi8(9))),
        ten_one_(opaque(_mm256_set1_epi16(0x010a))),                // 10 and 1
        hundred_one_(opaque(_mm256_set1_epi32(0x00010064))),        // 100 and 1
        ten_thousand_one_(opaque(_mm256_set1_epi32(0x00012710))),  // 10^4 and 1
        ten_to_the_eight_(opaque(_mm256_set1_epi64x(100000000))) {}

  // White space is found by a lookup on each byte's low nibble (see
  // space_by_nibble_table): the byte found equals the byte looked up exactly
  // where that is white space. A byte with its top bit set finds 0.
  [[STDDEV_AVX2_TARGET]] block_marks marks_of_block(const char* p) const {
    block_marks marks{0, 0};
    for (int i = 0; i < block_bytes; i += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      const __m256i space = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(space_by_nibble_, bytes), bytes);
      const __m256i point = _mm256_cmpeq_epi8(bytes, point_);
      marks.space |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(space))} << i;
      marks.points |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(point))} << i;
    }
    return marks;
  }

  [[STDDEV_AVX2_TARGET]] bool short_digit_run_values(const char* a_end, const char* b_end,
                                                     const unsigned char* keep_bytes,
                                                     std::uint64_t& a, std::uint64_t& b) const {
    const __m128i values = short_run_digits(a_end, b_end, keep_bytes);
    if (_mm_movemask_epi8(digit_bytes(values)) != 0xffff) return false;
    const __m128i fours_of_runs = fours(values);
    const auto both =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights(fours_of_runs, fours_of_runs)));
    a = both & 0xffffffffu;
    b = both >> 32;
    return true;
  }

  // Both runs in the two halves of one 256-bit vector.
  [[STDDEV_AVX2_TARGET]] bool digit_run_values(const char* a_end, int a_digits,
                                               const char* b_end, int b_digits, std::uint64_t& a,
                                               std::uint64_t& b) const {
    const __m256i values = long_run_digits(a_end, static_cast<std::size_t>(a_digits), b_end,
                                           static_cast<std::size_t>(b_digits));
    if (_mm256_movemask_epi8(digit_bytes(values)) != -1) return false;
    const __m256i fours_of_runs = fours(values);
    // In each half: [first 8, last 8, first 8, last 8] of its run.
    const __m256i eights_of_runs = eights(fours_of_runs, fours_of_runs);
    const __m256i values_16 = _mm256_add_epi64(_mm256_mul_epu32(eights_of_runs, ten_to_the_eight_),
                                               _mm256_srli_epi64(eights_of_runs, 32));
    a = static_cast<std::uint64_t>(_mm256_extract_epi64(values_16, 0));
    b = static_cast<std::uint64_t>(_mm256_extract_epi64(values_16, 2));
    return true;
  }

  // The steps the two above are made of, which the conversions of four
  // tokens at once share.

  // The bytes keep marks among the 8 before a_end and the 8 before b_end,
  // less '0' each, in the two halves of one vector; the others zero.
  [[STDDEV_AVX2_TARGET]] __m128i short_run_digits(const char* a_end, const char* b_end,
                                                  const unsigned char* keep_bytes) const {
    const __m128i bytes =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a_end - 8)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b_end - 8)));
    const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(keep_bytes));
    return _mm_and_si128(_mm_sub_epi8(bytes, _mm256_castsi256_si128(zero_digit_)), keep);
  }

  // The digits that entry a_shuffle of runs_in_order takes of the 16 bytes
  // before a_end, less '0' each, as the last bytes of the low half, and the
  // b_digits before b_end as those of the high half; the others zero. A
  // shuffle, where a mask would keep the last bytes as well, so that a run
  // may pass over a point.
  [[STDDEV_AVX2_TARGET]] __m256i long_run_digits(const char* a_end, std::size_t a_shuffle,
                                                 const char* b_end, std::size_t b_digits) const {
    const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(b_end - 16),
                                              reinterpret_cast<const __m128i*>(a_end - 16));
    const __m256i order =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(runs_in_order.in_order[b_digits]),
                            reinterpret_cast<const __m128i*>(runs_in_order.in_order[a_shuffle]));
    return _mm256_shuffle_epi8(_mm256_sub_epi8(bytes, zero_digit_), order);
  }

  // All ones in each byte that lies in 0..9.
  [[STDDEV_AVX2_TARGET]] __m128i digit_bytes(__m128i values) const {
    return _mm_cmpeq_epi8(_mm_min_epu8(values, _mm256_castsi256_si128(nine_)), values);
  }
  [[STDDEV_AVX2_TARGET]] __m256i digit_bytes(__m256i values) const {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(values, nine_), values);
  }

  // Each four digit values as one value in a 32-bit lane.
  [[STDDEV_AVX2_TARGET]] __m128i fours(__m128i values) const {
    return _mm_madd_epi16(_mm_maddubs_epi16(values, _mm256_castsi256_si128(ten_one_)),
                          _mm256_castsi256_si128(hundred_one_));
  }
  [[STDDEV_AVX2_TARGET]] __m256i fours(__m256i values) const {
    return _mm256_madd_epi16(_mm256_maddubs_epi16(values, ten_one_), hundred_one_);
  }

  // Each two fours of a, then of b, as one value in a 32-bit lane (in each
  // 128-bit half: a's, then b's).
  [[STDDEV_AVX2_TARGET]] __m128i eights(__m128i a, __m128i b) const {
    return _mm_madd_epi16(_mm_packs_epi32(a, b), _mm256_castsi256_si128(ten_thousand_one_));
  }
  [[STDDEV_AVX2_TARGET]] __m256i eights(__m256i a, __m256i b) const {
    return _mm256_madd_epi16(_mm256_packs_epi32(a, b), ten_thousand_one_);
  }

  // v, made where it stands: the compiler would otherwise make a constant
  // again wherever it is used (see the constructor), or delay a step until
  // its result is needed, keeping what it needs on the stack.
  template <class Vector>
  [[STDDEV_AVX2_TARGET]] static Vector opaque(Vector v) {
    asm("" : "+x"(v));
    return v;
  }

 private:
  __m256i space_by_nibble_, point_, zero_digit_, nine_, ten_one_, hundred_one_,
      ten_thousand_one_, ten_to_the_eight_;
};

// Four doubles to a vector, and their bits as four 64-bit lanes: the named
// operations that the vector algorithms over doubles are written with
// (machine/lanes.h). Each is one instruction, always inlined.
#define STDDEV_AVX2_PRIMITIVE gnu::always_inline, STDDEV_AVX2_TARGET

struct avx2_double_lanes {
  using doubles = __m256d;
  using bits = __m256i;
  using masks = __m256i;  // all ones in the lanes where a comparison holds
  static constexpr std::size_t width = 4;

  [[STDDEV_AVX2_PRIMITIVE]] static doubles load(const double* p) { return _mm256_loadu_pd(p); }
  [[STDDEV_AVX2_PRIMITIVE]] static void store(double* p, const doubles& v) {
    _mm256_storeu_pd(p, v);
  }
  // The ways of one block: four doubles at p; and first[0] to every lane.
  [[STDDEV_AVX2_PRIMITIVE]] static doubles load_ways(const double* p, std::size_t) {
    return _mm256_loadu_pd(p);
  }
  [[STDDEV_AVX2_PRIMITIVE]] static doubles splat_ways(const double* first) {
    return _mm256_set1_pd(first[0]);
  }
  [[STDDEV_AVX2_PRIMITIVE]] static doubles add(const doubles& a, const doubles& b) {
    return _mm256_add_pd(a, b);
  }
  [[STDDEV_AVX2_PRIMITIVE]] static doubles subtract(const doubles& a, const doubles& b) {
    return _mm256_sub_pd(a, b);
  }
  [[STDDEV_AVX2_PRIMITIVE]] static doubles multiply(const doubles& a, const doubles& b) {
    return _mm256_mul_pd(a, b);
  }
  // a * b - c, rounded once.
  [[STDDEV_AVX2_PRIMITIVE]] static doubles fused_multiply_subtract(const doubles& a,
                                                                   const doubles& b,
                                                                   const doubles& c) {
    return _mm256_fmsub_pd(a, b, c);
  }
  [[STDDEV_AVX2_PRIMITIVE]] static doubles negate(const doubles& a) {
    return _mm256_xor_pd(a, _mm256_set1_pd(-0.0));
  }

  [[STDDEV_AVX2_PRIMITIVE]] static bits splat_bits(std::int64_t x) { return _mm256_set1_epi64x(x); }
  [[STDDEV_AVX2_PRIMITIVE]] static bits bits_of(const doubles& v) { return _mm256_castpd_si256(v); }
  [[STDDEV_AVX2_PRIMITIVE]] static bits and_bits(const bits& a, const bits& b) {
    return _mm256_and_si256(a, b);
  }
  [[STDDEV_AVX2_PRIMITIVE]] static bits subtract_bits(const bits& a, const bits& b) {
    return _mm256_sub_epi64(a, b);
  }

  // Where a == b, or a > b as signed integers.
  [[STDDEV_AVX2_PRIMITIVE]] static masks equal_bits(const bits& a, const bits& b) {
    return _mm256_cmpeq_epi64(a, b);
  }
  [[STDDEV_AVX2_PRIMITIVE]] static masks greater_bits(const bits& a, const bits& b) {
    return _mm256_cmpgt_epi64(a, b);
  }
  [[STDDEV_AVX2_PRIMITIVE]] static masks no_masks() { return _mm256_setzero_si256(); }
  [[STDDEV_AVX2_PRIMITIVE]] static masks or_masks(const masks& a, const masks& b) {
    return _mm256_or_si256(a, b);
  }
  // b where a is clear.
  [[STDDEV_AVX2_PRIMITIVE]] static masks and_not_masks(const masks& a, const masks& b) {
    return _mm256_andnot_si256(a, b);
  }
  [[STDDEV_AVX2_PRIMITIVE]] static bool any_masks(const masks& a) {
    return !_mm256_testz_si256(a, a);
  }
};

}  // namespace machine
}  // namespace stddev

#endif  // defined(STDDEV_HAS_AVX2_VECTORS)

#endif  // STDDEV_MACHINE_AVX2_STEPS_H
