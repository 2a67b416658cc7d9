#ifndef STDDEV_MACHINE_LANES_H
#define STDDEV_MACHINE_LANES_H

// The vector algorithms over doubles (the accumulation's checked steps,
// accumulation/checked_lanes.h) are written once, as templates over a set
// of lanes: a struct of one instruction set's named primitives, such as
// avx2_double_lanes (avx2_steps.h) or avx512_double_lanes (avx512_steps.h).
// A set of lanes gives:
//
//   doubles, bits, masks   a vector of width doubles, of their bits, and
//                          of the lanes where a comparison holds
//   width                  the doubles a vector holds: one block's sum_ways
//                          ways, or two blocks' side by side
//   load, store            width doubles from and to memory, unaligned
//   load_ways, splat_ways  the next ways of the blocks a vector holds, and
//                          each block's reference to its lanes
//   add, subtract, multiply, fused_multiply_subtract (a * b - c), negate
//                          each rounded as the scalar operation is
//   splat_bits, bits_of, and_bits, subtract_bits
//                          on the 64-bit patterns of the lanes
//   equal_bits, greater_bits (signed), no_masks, or_masks, and_not_masks
//   (b where a is clear), any_masks
//                          masks
//
// Each primitive is always inlined and built for its instruction set, and
// so must be the code it is inlined into. So the algorithms' files have no
// include guard and include nothing: an instruction set's file includes
// them once in its lane region, in a namespace of its own, where every
// function they define is built for that set (avx2_steps.h's
// STDDEV_AVX2_LANE_REGION_BEGIN and _END). Another instruction set is one
// more set of lanes and one more region, and nothing built for one set is
// taken for another's.

#endif  // STDDEV_MACHINE_LANES_H
