// The point path's one entry, take_point_tokens, and the loop over the
// windows of the buffer, written once over the vector steps and built for
// each kind of them: the target's baseline, and on x86-64, AVX2, which also
// converts tokens four at once. Targets with no vector steps take the point
// tokens a word at a time instead (word_tokens.h).

#include "batch/point_tokens.h"

#include "batch/point_fours_avx2.h"
#include "batch/token_blocks.h"
#include "batch/window_modes.h"
#include "batch/word_tokens.h"
#include "decimal/decimal_conversion.h"
#include "machine/avx2_steps.h"
#include "machine/avx512_steps.h"
#include "machine/machine.h"

namespace stddev {

namespace {

#if !defined(STDDEV_WORD_STEPS)

// The steps a loop is built with: the vector steps, and where they convert
// four tokens at once, the conversions of four (as many of the short form,
// and of the long one).
struct baseline_point_steps {
  using vectors = machine::baseline_vectors;
  static constexpr bool converts_fours = false;
};

#if defined(STDDEV_HAS_AVX2_VECTORS)
struct avx2_point_steps {
  using vectors = machine::avx2_vectors;
  static constexpr bool converts_fours = true;
  using four_short = avx2_four_short;
  using four_scaled_short = avx2_four_scaled_short;
  using four_long = avx2_four_long;
  using four_exact = avx2_four_exact;
};
#endif

#if defined(STDDEV_HAS_AVX512_VECTORS)
// AVX-512 marks a window at once; the fours are AVX2's.
struct avx512_point_steps : avx2_point_steps {
  using vectors = machine::avx512_vectors;
};
#endif

// Where the loop stands, and where it stopped.
struct taking_blocks {
  token_blocks blocks;
  const char* last_window;
  double* out;
  double* out_end;
  token_blocks::token token;  // the last token looked at
  window_mode mode;
};

// The next token, from the next windows where this one has none left;
// false where no further window lies in the buffer, or a token fills one.
template <class Vectors>
[[gnu::always_inline]] inline bool next_token(token_blocks& blocks, const char* last_window,
                                              const Vectors& vectors, token_blocks::token& t) {
  while (!blocks.next(t)) {
    const char* const rest = blocks.rest();
    if (rest == blocks.window() || rest > last_window) return false;
    blocks.look_at(rest, vectors);
  }
  return true;
}

// The next token as token k of four, where it has the form that runs_of
// takes (short_runs_of, short_or_integer_runs_of, long_runs_of or
// exponent_runs_of, as the four's first token is).
template <int k, auto runs_of, class Vectors, class Four>
[[gnu::always_inline]] inline bool add_next(token_blocks& blocks, const char* last_window,
                                            const Vectors& vectors, Four& four,
                                            token_blocks::token& t) {
  typename Four::token_runs runs;
  if (!next_token(blocks, last_window, vectors, t) ||
      !runs_of(t.first, t.integer_end, t.last, runs)) {
    return false;
  }
  four.template add<k>(vectors, runs);
  return true;
}

// Four tokens converted at once into out: the one whose runs are given, and
// the next three, where each has its form; false where one has not, or the
// conversion of four declines them.
template <auto runs_of, class Four, class Vectors>
[[gnu::always_inline]] inline bool take_four(token_blocks& blocks, const char* last_window,
                                             const Vectors& vectors,
                                             const typename Four::token_runs& first_runs,
                                             token_blocks::token& t, double* out) {
  Four four;
  four.template add<0>(vectors, first_runs);
  return add_next<1, runs_of>(blocks, last_window, vectors, four, t) &&
         add_next<2, runs_of>(blocks, last_window, vectors, four, t) &&
         add_next<3, runs_of>(blocks, last_window, vectors, four, t) &&
         four.quotients(vectors, out);
}

// A four of the long forms, as take_four takes it; where exact, tried on
// the exact forms first, and where they decline it, from its first token
// again on the long forms, with exact_declined set.
template <auto runs_of, class Steps, bool exact, class Vectors>
[[gnu::always_inline]] inline bool take_long_four(token_blocks& blocks, const char* last_window,
                                                  const Vectors& vectors,
                                                  const long_token_runs& first_runs,
                                                  token_blocks::token& t, double* out,
                                                  bool& exact_declined) {
  if constexpr (exact) {
    const token_blocks::token first = t;
    if (take_four<runs_of, typename Steps::four_exact>(blocks, last_window, vectors, first_runs,
                                                        t, out)) {
      return true;
    }
    exact_declined = true;
    // Once more from the first token, where a window can start there: else
    // the four is declined, as the long forms would not see it either.
    if (first.first > last_window) return false;
    blocks.look_at(first.first, vectors);
    blocks.next(t);
  }
  return take_four<runs_of, typename Steps::four_long>(blocks, last_window, vectors, first_runs,
                                                        t, out);
}

// The tokens convert_point_token takes, window after window. Where the
// steps convert four tokens at once, tokens are taken four at a time while
// all four are of one of their forms (by_first_token, the first decides
// which: short, or long, up to 16 digits on each side of the point or a
// split fraction; an integer starts a short four that takes integers of up
// to 15 digits as well, so that integers of any length up to that keep
// together; and once a long four has failed on an exponent in its first
// token, or at once where the long forms do not take a first token with an
// exponent, the long fours take exponents too, until one of them fails) and
// the conversion takes them.
// A four picked by its first token that is not, where the token it failed
// on has an exponent and the short forms scaled by powers of ten take it,
// stops the loop at its first token, and the fours from there are taken on
// those forms (scaled_short_forms) until a four of them is not, or a first
// token is not of them; a four that fails again where they stopped goes on
// as any other. Else a four of the short forms that is not stops the loop
// at its first token, and the fours after it are taken on the long forms
// (long_forms, mode.long_fours of them). Which loop runs after a stop is
// window_modes' choice (window_modes.h). Another four that
// is not is taken one at a time from the first of them, whose window is
// looked at again, and so are the next few tokens, before four are tried
// again: an input of other forms tries once in a while, and one odd number
// (an outlier) costs no more than a few.
template <class Steps, four_forms forms>
[[gnu::always_inline]] inline point_tokens_end take_by_windows(
    taking_blocks& state, const typename Steps::vectors& vectors) {
  constexpr bool exact_long_forms = forms == four_forms::exact_long_forms;
  constexpr bool by_first_token = forms == four_forms::by_first_token || exact_long_forms;
  constexpr bool long_forms = forms == four_forms::long_forms;
  constexpr bool scaled_short_forms = forms == four_forms::scaled_short_forms;
  std::size_t long_fours_left = state.mode.long_fours;
  token_blocks blocks = state.blocks;
  double* out = state.out;
  double* const out_end = state.out_end;
  const char* const last_window = state.last_window;
  bool have_token = false;  // t is found and not yet taken
  bool exponent_first = state.mode.exponent_first;
  token_blocks::token t;
  point_tokens_end end;
  for (;;) {
    // Tokens one at a time up to stop; the inner loop tests only that.
    double* stop = out_end;
    if constexpr (Steps::converts_fours) {
      if (out_end - out >= 4) {
        if (long_forms && long_fours_left-- == 0) {
          end = point_tokens_end::long_fours_done;
          break;
        }
        if (!next_token(blocks, last_window, vectors, t)) {
          end = point_tokens_end::windows;
          break;
        }
        const char* const first_of_four = t.first;
        // The forms of the four tried, where one was.
        enum class tried_forms { none, long_forms, short_forms } tried = tried_forms::none;
        bool four_taken = false;
        bool exact_declined = false;
        short_token_runs short_runs;
        scaled_short_token_runs scaled_runs;
        long_token_runs long_runs;
        if (scaled_short_forms) {
          if (scaled_short_runs_of(t.first, t.integer_end, t.last, scaled_runs)) {
            tried = tried_forms::short_forms;
            four_taken = take_four<scaled_short_runs_of, typename Steps::four_scaled_short>(
                blocks, last_window, vectors, scaled_runs, t, out);
          }
        } else if (by_first_token && t.integer_end == t.last &&
            short_or_integer_runs_of(t.first, t.integer_end, t.last, short_runs)) {
          tried = tried_forms::short_forms;
          four_taken = take_four<short_or_integer_runs_of, typename Steps::four_short>(
              blocks, last_window, vectors, short_runs, t, out);
        } else if (by_first_token && short_runs_of(t.first, t.integer_end, t.last, short_runs)) {
          tried = tried_forms::short_forms;
          four_taken = take_four<short_runs_of, typename Steps::four_short>(
              blocks, last_window, vectors, short_runs, t, out);
        } else if (exponent_first || !long_runs_of(t.first, t.integer_end, t.last, long_runs)) {
          // The exponent's steps, where the last four took them, or where the
          // long forms do not take the first token and it has an exponent.
          if ((exponent_first || detail::has_exponent_letter(t.first, t.last)) &&
              exponent_runs_of(t.first, t.integer_end, t.last, long_runs)) {
            tried = tried_forms::long_forms;
            four_taken = take_long_four<exponent_runs_of, Steps, exact_long_forms>(
                blocks, last_window, vectors, long_runs, t, out, exact_declined);
          }
          exponent_first = four_taken;
        } else {
          const token_blocks::token first = t;
          tried = tried_forms::long_forms;
          four_taken = take_long_four<long_runs_of, Steps, exact_long_forms>(
              blocks, last_window, vectors, long_runs, t, out, exact_declined);
          // A four whose first token has an exponent tries the exponent's
          // steps next time.
          exponent_first = !four_taken && detail::has_exponent_letter(first.first, first.last);
        }
        if (four_taken) {
          out += 4;
          if (out == out_end) {
            end = point_tokens_end::room;
            break;
          }
          if (exact_long_forms && (exact_declined || tried == tried_forms::short_forms)) {
            end = point_tokens_end::exact_fours_done;
            break;
          }
          continue;
        }
        if (tried == tried_forms::none && !scaled_short_forms) {
          have_token = true;
        } else {
          if (first_of_four > last_window) {
            t.first = first_of_four;
            end = point_tokens_end::other_form;  // the rest one token at a time
            break;
          }
          blocks.look_at(first_of_four, vectors);
          if (scaled_short_forms) {
            state.mode.scaled_failed_at = first_of_four;
            end = point_tokens_end::scaled_fours_done;
            break;
          }
          // Where the token it failed on has an exponent: the caller asks
          // whether the scaled forms take it.
          if (by_first_token && first_of_four != state.mode.scaled_failed_at &&
              detail::has_exponent_letter(t.first, t.last)) {
            end = point_tokens_end::failed_on_exponent;
            break;
          }
          if (tried == tried_forms::short_forms) {
            end = point_tokens_end::short_four_failed;  // tried again on the long forms
            break;
          }
          if (exact_long_forms) {
            end = point_tokens_end::exact_fours_done;  // tried again on the long forms alone
            break;
          }
        }
        constexpr std::ptrdiff_t singles_after_fours_fail = 16;
        if (out_end - out > singles_after_fours_fail) stop = out + singles_after_fours_fail;
      }
    }
    bool stopped = false;
    do {
      if (!have_token && !next_token(blocks, last_window, vectors, t)) {
        end = point_tokens_end::windows;
        stopped = true;
        break;
      }
      have_token = false;
      constexpr wide_forms wide =
          Steps::converts_fours ? wide_forms::in_line : wide_forms::out_of_line;
      const point_token taken = convert_point_token<typename Steps::vectors, wide>(
          t.first, t.integer_end, t.last, *out, vectors);
      if (taken != point_token::taken) {
        end = taken == point_token::other_form ? point_tokens_end::other_form
                                               : point_tokens_end::close_call;
        stopped = true;
        break;
      }
    } while (++out != stop);
    if (stopped) break;
    if (out == out_end) {
      end = point_tokens_end::room;
      break;
    }
  }
  state.blocks = blocks;
  state.out = out;
  if constexpr (long_forms) state.mode.long_fours = long_fours_left;
  state.mode.exponent_first = exponent_first;
  state.token = t;
  return end;
}

// The loop, built for each kind of steps, and with AVX2 and AVX-512 for
// each way of picking the forms of a four. Out of line, and nothing in the
// loop is called, so that all of its state stays in registers: with two
// loops in this file, the compiler would otherwise call some of the fours'
// steps.
[[gnu::noinline]] point_tokens_end take_by_baseline_windows(taking_blocks& state) {
  return take_by_windows<baseline_point_steps, four_forms::by_first_token>(
      state, machine::baseline_vectors());
}

#if defined(STDDEV_HAS_AVX2_VECTORS)
template <four_forms forms>
[[gnu::noinline, gnu::flatten, STDDEV_AVX2_TARGET]] point_tokens_end take_by_avx2_windows(
    taking_blocks& state) {
  return take_by_windows<avx2_point_steps, forms>(state, machine::avx2_vectors());
}
#endif

#if defined(STDDEV_HAS_AVX512_VECTORS)
template <four_forms forms>
[[gnu::noinline, gnu::flatten, STDDEV_AVX512_TARGET]] point_tokens_end take_by_avx512_windows(
    taking_blocks& state) {
  return take_by_windows<avx512_point_steps, forms>(state, machine::avx512_vectors());
}
#endif

// A kind of steps' loops, one for each way of picking the forms of a
// four, in the order of four_forms.
using window_loops = point_tokens_end (*const[4])(taking_blocks&);
static_assert(static_cast<int>(four_forms::by_first_token) == 0 &&
              static_cast<int>(four_forms::long_forms) == 1 &&
              static_cast<int>(four_forms::scaled_short_forms) == 2 &&
              static_cast<int>(four_forms::exact_long_forms) == 3);

#if defined(STDDEV_HAS_AVX2_VECTORS)
constexpr window_loops avx2_window_loops = {
    take_by_avx2_windows<four_forms::by_first_token>, take_by_avx2_windows<four_forms::long_forms>,
    take_by_avx2_windows<four_forms::scaled_short_forms>,
    take_by_avx2_windows<four_forms::exact_long_forms>};
#endif

#if defined(STDDEV_HAS_AVX512_VECTORS)
constexpr window_loops avx512_window_loops = {
    take_by_avx512_windows<four_forms::by_first_token>,
    take_by_avx512_windows<four_forms::long_forms>,
    take_by_avx512_windows<four_forms::scaled_short_forms>,
    take_by_avx512_windows<four_forms::exact_long_forms>};
#endif

// The loop that state's mode names, with the steps given: the one place
// that picks between the kinds of steps.
point_tokens_end take_by_windows(taking_blocks& state, vector_steps steps) {
  switch (steps) {
    case vector_steps::avx512:
#if defined(STDDEV_HAS_AVX512_VECTORS)
      return avx512_window_loops[static_cast<int>(state.mode.forms)](state);
#endif
    case vector_steps::avx2:
#if defined(STDDEV_HAS_AVX2_VECTORS)
      return avx2_window_loops[static_cast<int>(state.mode.forms)](state);
#endif
    case vector_steps::baseline:
      break;
  }
  return take_by_baseline_windows(state);
}

point_batch take_by_windows_from(const char* p, const char* end, double* into, std::size_t room,
                                 vector_steps steps, long_four_stretches& stretches) {
  constexpr std::ptrdiff_t readable = token_blocks::window_bytes + machine::token_span;
  if (end - p < readable) return {0, p};
  window_modes modes(stretches, into);
  // The first window's marks are the same by any vectors.
  taking_blocks taking{token_blocks::at(p, machine::baseline_vectors()), end - readable, into,
                       into + room, {}, modes.first_mode()};
  const auto ended = [&](point_batch batch) {
    modes.batch_ended(taking.mode, taking.out);
    return batch;
  };
  for (;;) {
    const auto taken = [&] { return static_cast<std::size_t>(taking.out - into); };
    const point_tokens_end stopped = take_by_windows(taking, steps);
    const token_blocks::token& t = taking.token;
    switch (stopped) {
      case point_tokens_end::room:
        return ended({room, t.last});
      case point_tokens_end::other_form:
        return ended({taken(), t.first});
      case point_tokens_end::windows:
        return ended({taken(), taking.blocks.rest()});
      default:
        break;
    }
    scaled_short_token_runs runs;
    modes.after(taking.mode, stopped, taking.out,
                stopped == point_tokens_end::failed_on_exponent &&
                    scaled_short_runs_of(t.first, t.integer_end, t.last, runs),
                taking.blocks.rest());
    if (stopped != point_tokens_end::close_call) continue;
    // A close call, which the point forms leave only where the value is a
    // normal double, so from_chars always takes it. The windows
    // start again from the white space after it, so that tokens found after
    // it and not yet taken are found again.
    detail::convert_whole_by_from_chars(t.first, t.last, *taking.out);
    if (++taking.out == taking.out_end || t.last > taking.last_window) {
      return ended({taken(), t.last});
    }
    taking.blocks = token_blocks::at(t.last, machine::baseline_vectors());
  }
}

#endif  // !STDDEV_WORD_STEPS

}  // namespace

point_batch take_point_tokens(const char* p, const char* end, double* into, std::size_t room,
                              vector_steps steps, long_four_stretches& stretches) {
#if defined(STDDEV_WORD_STEPS)
  static_cast<void>(steps);
  static_cast<void>(stretches);
  return detail::take_word_tokens(p, end, into, room);
#else
  return take_by_windows_from(p, end, into, room, steps, stretches);
#endif
}

}  // namespace stddev
