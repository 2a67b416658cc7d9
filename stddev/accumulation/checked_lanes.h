// No include guard: included in each instruction set's lane region (see
// machine/lanes.h).
//
// The accumulation's steps in double, several ways at once, each result
// checked against what the x87 gives: written once over a set of double
// lanes (machine/lanes.h), so that a wider instruction set is one more set
// of lanes.
//
// The x87 rounds each step's exact result r to 64 bits, then to double.
// That gives another double than rounding r once, as double arithmetic
// does, only where the first rounding lands on a point halfway between two
// doubles that r is not on: then r lies within half a unit of 64 bits of
// that point, 2^-12 of the spacing of doubles there, and off it. So where
// the double result v and what it left out, e = r - v, which is itself a
// double and is found exactly (Knuth's two-sum for a sum, a fused
// multiply-add for a product), have |e| below half the spacing of doubles
// just below |v| (the smaller one, where |v| is a power of two) less 2^-10
// of it, or exactly that half (r on the point), the x87 gives v too. A lane
// that is not so, or whose v is not finite or below 2^-969 (where e or the
// spacing may not be exact), is doubtful, and its ways are taken again on
// the x87. (A square that rounds to 0 leaves e at 0 too, though it is not;
// it is at most 2^-1075, and the x87, rounding it to 64 bits first, to no
// more than that, gives 0 as well.) A sum of two numbers of like size
// leaves at most a few bits out, so e is 0 or a tie far more often than
// near one: few are doubtful.

template <class Lanes>
struct checked_lanes {
  using doubles = typename Lanes::doubles;
  using bits = typename Lanes::bits;
  using masks = typename Lanes::masks;

  // What rounding a + b to s left out, exactly where s is finite.
  static void sum_remainder(const doubles& a, const doubles& b, const doubles& s, doubles& e) {
    const doubles a_part = Lanes::subtract(s, b);
    const doubles b_part = Lanes::subtract(s, a_part);
    e = Lanes::add(Lanes::subtract(a, a_part), Lanes::subtract(b, b_part));
  }

  // Adds to doubtful the lanes where v, with remainder e, may not be what
  // the x87 gives. On the bit patterns, which order as the magnitudes do:
  // the pattern of |v| less one holds the exponent of the spacing below
  // |v|, and half that spacing is that pattern less 53 in the exponent, and
  // the threshold, 1 - 2^-10 of that half, the half's pattern less 2^43
  // (borrowing from the exponent). |e| at the threshold or above, in a
  // signed comparison with it less one, and not the half itself, is
  // doubtful. Infinities and NaNs in e compare above every threshold; those
  // of |v| below 2^-969 are negative, so that every e compares above them.
  static void add_doubt(const doubles& v, const doubles& e, masks& doubtful) {
    const bits magnitude = Lanes::splat_bits(0x7fffffffffffffff);
    const bits spacing_below = Lanes::and_bits(
        Lanes::subtract_bits(Lanes::and_bits(Lanes::bits_of(v), magnitude), Lanes::splat_bits(1)),
        Lanes::splat_bits(0x7ff0000000000000));
    const bits half =
        Lanes::subtract_bits(spacing_below, Lanes::splat_bits(std::int64_t{53} << 52));
    const bits threshold_less_one =
        Lanes::subtract_bits(half, Lanes::splat_bits((std::int64_t{1} << 43) + 1));
    const bits e_magnitude = Lanes::and_bits(Lanes::bits_of(e), magnitude);
    doubtful = Lanes::or_masks(
        doubtful, Lanes::and_not_masks(Lanes::equal_bits(e_magnitude, half),
                                       Lanes::greater_bits(e_magnitude, threshold_less_one)));
  }

  // The deviation steps of deviation_steps.h, each result checked: doubtful
  // gathers the lanes where one may not be what the x87 gives. A difference
  // is the sum with the negated operand, whose remainder two-sum finds
  // exactly. add_deviation, built for no instruction set, calls them; their
  // vectors go by reference, and the entry's flatten inlines them.
  struct steps {
    masks doubtful;  // Lanes::no_masks() to start

    void subtract(doubles& r, const doubles& a, const doubles& b) {
      const doubles minus_b = Lanes::negate(b);
      r = Lanes::add(a, minus_b);
      doubles e;
      sum_remainder(a, minus_b, r, e);
      add_doubt(r, e, doubtful);
    }
    void add(doubles& r, const doubles& a, const doubles& b) {
      const doubles s = Lanes::add(a, b);
      doubles e;
      sum_remainder(a, b, s, e);
      add_doubt(s, e, doubtful);
      r = s;
    }
    void multiply(doubles& r, const doubles& a, const doubles& b) {
      const doubles p = Lanes::multiply(a, b);
      add_doubt(p, Lanes::fused_multiply_subtract(a, b, p), doubtful);
      r = p;
    }
  };
};

// The two blocks' deviations, each way of a block to a lane, as
// sum_side_by_side_on_long_double takes them: one block at a time where a
// vector holds one block's ways, both at once where it holds two. A vector
// whose steps the checks do not vouch for is taken again on the x87 by
// take_again, which gives a block's next ways one at a time. Only a vector
// addition links one vector to the next, so the steps stay in the
// registers and the vectors still overlap.
template <class Lanes, auto take_again>
void sum_blocks_in_lanes(const double* numbers, std::size_t block_size,
                         const double* references, double* sums, double* sums_of_squares) {
  constexpr std::size_t blocks_a_vector = Lanes::width / sum_ways;
  static_assert(Lanes::width % sum_ways == 0 && 2 % blocks_a_vector == 0,
                "a way of one block or two to each lane");
  using doubles = typename Lanes::doubles;
  for (std::size_t first = 0; first < 2; first += blocks_a_vector) {
    const double* const block = numbers + first * block_size;
    double* const block_sums = sums + first * sum_ways;
    double* const block_squares = sums_of_squares + first * sum_ways;
    doubles sum = Lanes::load(block_sums), sum_of_squares = Lanes::load(block_squares);
    const doubles block_references = Lanes::splat_ways(references + first);
    for (std::size_t i = 0; i < block_size; i += sum_ways) {
      const doubles x = Lanes::load_ways(&block[i], block_size);
      typename checked_lanes<Lanes>::steps checked{Lanes::no_masks()};
      doubles new_sum = sum, new_sum_of_squares = sum_of_squares;
      add_deviation(checked, x, block_references, new_sum, new_sum_of_squares);
      if (__builtin_expect(Lanes::any_masks(checked.doubtful), 0)) {
        double way_sums[Lanes::width], way_squares[Lanes::width];
        Lanes::store(way_sums, sum);
        Lanes::store(way_squares, sum_of_squares);
        for (std::size_t b = 0; b < blocks_a_vector; ++b) {
          take_again(&block[b * block_size + i], references[first + b], &way_sums[b * sum_ways],
                     &way_squares[b * sum_ways]);
        }
        sum = Lanes::load(way_sums);
        sum_of_squares = Lanes::load(way_squares);
      } else {
        sum = new_sum;
        sum_of_squares = new_sum_of_squares;
      }
    }
    Lanes::store(block_sums, sum);
    Lanes::store(block_squares, sum_of_squares);
  }
}
