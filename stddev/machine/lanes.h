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
//                          each rounded as the scalar operation is
//   no_bits, splat_bits, bits_of, and_bits, or_bits, and_not_bits (b where
//   a is clear), subtract_bits, equal_bits, greater_bits (signed; all ones
//   where they hold), any_bits
//                          on the 64-bit patterns of the lanes
//
// Each primitive is always inlined and built for its instruction set, and
// so must be the code it is inlined into. So the algorithms' files have no
// include guard and include nothing: an instruction set's file includes
// them once in its lane region, in a namespace of its own, where every
// function they define is built for that set (avx2_steps.h's
// STDDEV_AVX2_LANE_REGION). Another instruction set is one more set of
// lanes and one more region, and nothing built for one set is taken for
// another's.

#endif  // STDDEV_MACHINE_LANES_H
