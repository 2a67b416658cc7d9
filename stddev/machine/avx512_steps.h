#ifndef STDDEV_MACHINE_AVX512_STEPS_H
#define STDDEV_MACHINE_AVX512_STEPS_H

// The vector steps in AVX-512 (F, BW, VL and DQ, with AVX2, BMI1, BMI2 and
// FMA), for x86-64 processors that have them, chosen at run time as AVX2's
// are (vector_steps.h). Primitives only, each giving, bit for bit, what the
// AVX2 form gives: a 64-byte window's marks in one compare each, and eight
// doubles to a vector for the accumulation, two blocks' four ways each side
// by side. Every other step of the reader is AVX2's, which these inherit.

#include "machine/avx2_steps.h"

#if defined(STDDEV_HAS_AVX2_VECTORS) && !defined(STDDEV_NO_AVX512_STEPS)
#define STDDEV_HAS_AVX512_VECTORS 1

namespace stddev {
namespace machine {

// The target of every function built for these steps, and of the loops
// built on them.
#define STDDEV_AVX512_TARGET \
  gnu::target("avx512f,avx512bw,avx512vl,avx512dq,avx2,bmi,bmi2,fma")
#define STDDEV_AVX512_PRIMITIVE gnu::always_inline, STDDEV_AVX512_TARGET

// The lane region of these steps (see machine/lanes.h).
#if defined(__clang__)
#define STDDEV_AVX512_LANE_REGION_BEGIN                                                    \
  _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512bw,avx512vl,\
avx512dq,avx2,bmi,bmi2,fma\"))), apply_to = function)")
#define STDDEV_AVX512_LANE_REGION_END _Pragma("clang attribute pop")
#else
#define STDDEV_AVX512_LANE_REGION_BEGIN \
  _Pragma("GCC push_options")           \
      _Pragma("GCC target(\"avx512f,avx512bw,avx512vl,avx512dq,avx2,bmi,bmi2,fma\")")
#define STDDEV_AVX512_LANE_REGION_END _Pragma("GCC pop_options")
#endif

// space_by_nibble_table in each of the four 128-bit lanes.
struct wide_nibble_table {
  alignas(64) char byte[64];
};

constexpr wide_nibble_table make_wide_space_by_nibble_table() {
  wide_nibble_table table{};
  for (int i = 0; i < 64; ++i) table.byte[i] = space_by_nibble_table.byte[i % 16];
  return table;
}

inline constexpr wide_nibble_table wide_space_by_nibble_table = make_wide_space_by_nibble_table();

struct avx512_vectors : avx2_vectors {
  static bool available() {
    __builtin_cpu_init();
    return avx2_vectors::available() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq");
  }

  [[STDDEV_AVX512_TARGET]] avx512_vectors()
      : space_by_nibble_(opaque(_mm512_load_si512(wide_space_by_nibble_table.byte))),
        point_(opaque(_mm512_set1_epi8('.'))) {}

  // As avx2_vectors::marks_of_block, the whole window at once: the compares
  // give their masks as they are.
  [[STDDEV_AVX512_TARGET]] block_marks marks_of_block(const char* p) const {
    const __m512i bytes = _mm512_loadu_si512(p);
    return {_mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(space_by_nibble_, bytes), bytes),
            _mm512_cmpeq_epi8_mask(bytes, point_)};
  }

  template <class Vector>
  [[STDDEV_AVX512_TARGET]] static Vector opaque(Vector v) {
    asm("" : "+v"(v));
    return v;
  }

 private:
  __m512i space_by_nibble_, point_;
};

// Eight doubles to a vector, and their bits as eight 64-bit lanes: the
// primitives of machine/lanes.h. The lanes of a comparison are a mask
// register's bits.
struct avx512_double_lanes {
  using doubles = __m512d;
  using bits = __m512i;
  using masks = __mmask8;
  static constexpr std::size_t width = 8;

  [[STDDEV_AVX512_PRIMITIVE]] static doubles load(const double* p) { return _mm512_loadu_pd(p); }
  [[STDDEV_AVX512_PRIMITIVE]] static void store(double* p, const doubles& v) {
    _mm512_storeu_pd(p, v);
  }
  // Four doubles at p and four at p + stride, one way of each of two blocks
  // side by side; and first[0] four times, then first[1].
  [[STDDEV_AVX512_PRIMITIVE]] static doubles load_ways(const double* p, std::size_t stride) {
    // Masked loads: the lanes masked off are not read.
    return _mm512_mask_loadu_pd(_mm512_maskz_loadu_pd(0x0f, p), 0xf0, p + stride - 4);
  }
  [[STDDEV_AVX512_PRIMITIVE]] static doubles splat_ways(const double* first) {
    return _mm512_mask_blend_pd(0xf0, _mm512_set1_pd(first[0]), _mm512_set1_pd(first[1]));
  }
  [[STDDEV_AVX512_PRIMITIVE]] static doubles add(const doubles& a, const doubles& b) {
    return _mm512_add_pd(a, b);
  }
  [[STDDEV_AVX512_PRIMITIVE]] static doubles subtract(const doubles& a, const doubles& b) {
    return _mm512_sub_pd(a, b);
  }
  [[STDDEV_AVX512_PRIMITIVE]] static doubles multiply(const doubles& a, const doubles& b) {
    return _mm512_mul_pd(a, b);
  }
  [[STDDEV_AVX512_PRIMITIVE]] static doubles fused_multiply_subtract(const doubles& a,
                                                                     const doubles& b,
                                                                     const doubles& c) {
    return _mm512_fmsub_pd(a, b, c);
  }
  [[STDDEV_AVX512_PRIMITIVE]] static doubles negate(const doubles& a) {
    return _mm512_xor_pd(a, _mm512_set1_pd(-0.0));
  }

  [[STDDEV_AVX512_PRIMITIVE]] static bits splat_bits(std::int64_t x) {
    return _mm512_set1_epi64(x);
  }
  [[STDDEV_AVX512_PRIMITIVE]] static bits bits_of(const doubles& v) {
    return _mm512_castpd_si512(v);
  }
  [[STDDEV_AVX512_PRIMITIVE]] static bits and_bits(const bits& a, const bits& b) {
    return _mm512_and_si512(a, b);
  }
  [[STDDEV_AVX512_PRIMITIVE]] static bits subtract_bits(const bits& a, const bits& b) {
    return _mm512_sub_epi64(a, b);
  }

  [[STDDEV_AVX512_PRIMITIVE]] static masks no_masks() { return 0; }
  [[STDDEV_AVX512_PRIMITIVE]] static masks equal_bits(const bits& a, const bits& b) {
    return _mm512_cmpeq_epi64_mask(a, b);
  }
  [[STDDEV_AVX512_PRIMITIVE]] static masks greater_bits(const bits& a, const bits& b) {
    return _mm512_cmpgt_epi64_mask(a, b);
  }
  [[STDDEV_AVX512_PRIMITIVE]] static masks or_masks(masks a, masks b) {
    return static_cast<masks>(a | b);
  }
  [[STDDEV_AVX512_PRIMITIVE]] static masks and_not_masks(masks a, masks b) {
    return static_cast<masks>(~a & b);
  }
  [[STDDEV_AVX512_PRIMITIVE]] static bool any_masks(masks a) { return a != 0; }
};

}  // namespace machine
}  // namespace stddev

#endif  // defined(STDDEV_HAS_AVX2_VECTORS) && !defined(STDDEV_NO_AVX512_STEPS)

#endif  // STDDEV_MACHINE_AVX512_STEPS_H
