#ifndef STDDEV_MACHINE_LANES_H
#define STDDEV_MACHINE_LANES_H

// The vector algorithms over doubles (the accumulation's checked steps,
// accumulation/checked_lanes.h) are written once, as templates over a set
// of lanes: a struct of one instruction set's named primitives, such as
// avx2_double_lanes (avx2_steps.h). A set of lanes gives:
//
//   doubles, bits          a vector of width doubles, and of their bits
//   width                  the doubles a vector holds
//   splat, load, store     one double to every lane; width doubles from and
//                          to memory, unaligned
//   add, subtract, multiply, fused_multiply_subtract (a * b - c), negate
//   no_bits, splat_bits, bits_of, and_bits, or_bits, and_not_bits (b where
//   a is clear), subtract_bits, equal_bits, greater_bits (signed, all ones
//   where true), any_bits
//
// Each rounds as the scalar operation does. Another instruction set is one
// more such struct, and one more entry built for its target.
//
// The algorithms are always inlined (gnu::always_inline) into functions
// built for the target, so that no vector crosses a call between code built
// for it and code built without it: GCC's note that such a call would
// change the ABI (-Wpsabi) does not apply to them, and they are written
// between these two marks, which silence it. The primitives carry the
// target, and are inlined where they are called, in code built for it.

#if defined(__GNUC__) && !defined(__clang__)
#define STDDEV_LANE_ALGORITHMS_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wpsabi\"")
#define STDDEV_LANE_ALGORITHMS_END _Pragma("GCC diagnostic pop")
#else
#define STDDEV_LANE_ALGORITHMS_BEGIN
#define STDDEV_LANE_ALGORITHMS_END
#endif

#endif  // STDDEV_MACHINE_LANES_H
