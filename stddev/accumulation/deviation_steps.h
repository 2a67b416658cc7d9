#ifndef STDDEV_DEVIATION_STEPS_H
#define STDDEV_DEVIATION_STEPS_H

// One number's deviation from its block's reference, summed and squared:
// the four steps every form of the accumulation takes, in this order, so
// that every form gives the same bits. Steps gives subtract, add and
// multiply, each r = a op b on the form's values: the checked operations on
// doubles in memory (sample_deviation.cpp), the same narrowed with no range
// guard, or four ways at once with AVX2, each result checked against what
// the x87 gives (deviation_sums.cpp).
//
// Values go by reference, in memory where the x87 takes its operands
// there; Steps may keep state of its own (AVX2's doubt about a four).

namespace stddev {

template <class Steps, class Value>
[[gnu::always_inline]] inline void add_deviation(Steps& steps, const Value& number,
                                                 const Value& reference, Value& sum,
                                                 Value& sum_of_squares) {
  Value delta, square;
  steps.subtract(delta, number, reference);
  steps.add(sum, sum, delta);
  steps.multiply(square, delta, delta);
  steps.add(sum_of_squares, sum_of_squares, square);
}

}  // namespace stddev

#endif  // STDDEV_DEVIATION_STEPS_H
