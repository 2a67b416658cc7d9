/*
 * Turns the summary of one part of an input into a checksummed line of text and back, and merges
 * such summaries, in input order, into one result. Writer and parser walk the same fields in the
 * same order, so a change to one needs the same change in the other. The parser throws at the
 * first fault it meets, while the merge keeps its first error for the finishing call to report.
 * Once a part has stopped early or failed, the parts added after it change nothing.
 */
#include "partial.h"

#include "ascii.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace stddev {

namespace {

// Up to 2^53 every integer is exactly a double, so a count within it survives the conversion in
// parse_part.
constexpr std::uint64_t largest_exact_count = std::uint64_t{1} << 53;
constexpr std::size_t longest_text = shown_text_bytes + 1;

void append_hex_float(std::string& line, double value) {
  // The longest finite value, such as -0x1.fffffffffffffp+1023, takes 24 characters, so 40 leave
  // ample room with the blank.
  char field[40];
  std::snprintf(field, sizeof field, " %a", value);
  line += field;
}

// The fields of a line, one blank between each; the message of an error
// part, which may hold blanks, is what follows its keyword.
class fields {
 public:
  // Keeps a reference, so the line must outlive this object.
  explicit fields(const std::string& line) : line_(line) {}

  // The end is one past the size, not the size itself: after the last field of "a b" pos_ is 4,
  // but after "a" in "a " it is 2, which leaves an empty field for next to refuse.
  bool at_end() const { return pos_ > line_.size(); }

  std::string next(const char* what) {
    if (at_end()) throw bad_part_line(std::string("no ") + what + " (truncated?)");
    const std::size_t blank = std::min(line_.find(' ', pos_), line_.size());
    std::string field = line_.substr(pos_, blank - pos_);
    pos_ = blank + 1;
    if (field.empty()) throw bad_part_line(std::string("empty ") + what);
    return field;
  }

  std::string rest(const char* what) {
    if (at_end()) throw bad_part_line(std::string("no ") + what);
    std::string field = line_.substr(pos_);
    pos_ = line_.size() + 1;
    return field;
  }

 private:
  const std::string& line_;
  std::size_t pos_ = 0;
};

// Sixteen digits at most keep the value below 10^16, so strtoull cannot overflow. Signs and
// leading zeros are refused: "0" passes, "07" does not.
std::uint64_t parse_count(const std::string& field, const char* what) {
  if (field.size() > 16 || !std::all_of(field.begin(), field.end(), is_digit) ||
      (field.size() > 1 && field[0] == '0')) {
    throw bad_part_line(std::string("bad ") + what + " \"" + shown_text(field) + "\"");
  }
  return std::strtoull(field.c_str(), nullptr, 10);
}

// A finite hex float exactly as %a writes it, which strtod reads back
// exactly: any other spelling of a number is not of this format.
double parse_hex_float(const std::string& field, const char* what) {
  const std::size_t digits = field[0] == '-' ? 1 : 0;
  double value = 0.0;
  char* end = nullptr;
  // Asking for 0x first keeps out decimals, "inf", "nan" and the leading blanks or plus sign that
  // strtod would accept.
  const bool hex = field.compare(digits, 2, "0x") == 0;
  if (hex) value = std::strtod(field.c_str(), &end);
  char written[40] = "";
  if (hex && std::isfinite(value)) std::snprintf(written, sizeof written, "%a", value);
  // Writing the value again settles the spelling: 0x1.8p+0 and 0x1.80p+0 are both 1.5, but at most
  // one of them is what %a writes.
  if (!hex || end != field.c_str() + field.size() || !std::isfinite(value) || field != written) {
    throw bad_part_line(std::string("bad ") + what + " \"" + shown_text(field) + "\"");
  }
  return value;
}

std::string to_hex(const std::string& bytes) {
  std::string hex;
  for (const char c : bytes) append_hex_byte(hex, static_cast<unsigned char>(c));
  return hex;
}

// Capital letters give -1 too, so each byte has just one accepted spelling.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string from_hex(const std::string& hex) {
  if (hex.size() % 2 != 0 || hex.size() > 2 * longest_text) {
    throw bad_part_line("bad stop text \"" + shown_text(hex) + "\"");
  }
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_value(hex[i]), low = hex_value(hex[i + 1]);
    if (high < 0 || low < 0) throw bad_part_line("bad stop text \"" + shown_text(hex) + "\"");
    // For "2c" this is 2 * 16 + 12 = 44, a comma.
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// FNV-1a: any change of a byte or two, or a line cut short, changes it.
std::uint64_t checksum(const char* bytes, std::size_t size) {
  std::uint64_t hash = 14695981039346656037u;
  for (std::size_t i = 0; i < size; ++i) {
    // The cast keeps bytes from 0x80 up from being sign-extended, which would make the sum depend
    // on whether char is signed. The product wraps modulo 2^64, as unsigned arithmetic does.
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211u;
  }
  return hash;
}

// A message goes to the terminal as it stands: printable characters only.
bool is_printable(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= ' ' && c < 0x7f;
  });
}

}  // namespace

std::string format_part(const part_summary& part) {
  const sample_deviation::moments& m = part.state.folded;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " %" PRIu64, static_cast<std::uint64_t>(m.count));
  // Skips the leading blank: the summed text starts at the count itself, where parse_part starts
  // its own sum.
  std::string line = numbers + 1;
  for (const double value : {m.reference, m.offset, m.offset_carry, m.squared_deviations,
                             m.squared_deviations_carry}) {
    append_hex_float(line, value);
  }
  std::snprintf(numbers, sizeof numbers, " %" PRIu64 " %zu", part.line_ends,
                part.state.head.size());
  line += numbers;
  for (const double value : part.state.head) append_hex_float(line, value);
  switch (part.ended) {
    case part_summary::ending::end_of_input:
      line += " end";
      break;
    case part_summary::ending::not_a_number:
      line += " stop " + to_hex(part.text);
      break;
    case part_summary::ending::error:
      line += " error " + part.message;
      break;
  }
  // The head is made last, since its checksum covers all that follows it.
  char head[64];
  std::snprintf(head, sizeof head, "%s %016" PRIx64 " ", part_format,
                checksum(line.data(), line.size()));
  return head + line;
}

part_summary parse_part(const std::string& line) {
  if (line.empty()) throw bad_part_line("empty line");
  fields f(line);
  const std::string format = f.next("format");
  if (format != part_format) {
    // The format word without its last character, the version: "stddev-partial/2" still starts
    // with it and is reported as another version, not as foreign text.
    const std::string name = std::string(part_format).substr(0, std::strlen(part_format) - 1);
    throw bad_part_line(format.rfind(name, 0) == 0
                            ? "unknown version \"" + shown_text(format) + "\" of the format"
                            : std::string("not a line of stddev-partial"));
  }
  const std::string sum = f.next("checksum");
  // With a 16-digit sum this is 16 + 1 + 16 + 1 = 34. A line that ends right after its sum is only
  // 33 long, hence the std::min below, which leaves an empty range.
  const std::size_t summed_from = std::strlen(part_format) + 1 + sum.size() + 1;
  char expected[17];
  std::snprintf(expected, sizeof expected, "%016" PRIx64,
                checksum(line.data() + std::min(summed_from, line.size()),
                         line.size() - std::min(summed_from, line.size())));
  if (sum != expected) throw bad_part_line("damaged: its checksum does not match");
  part_summary part;
  sample_deviation::moments& m = part.state.folded;
  const std::uint64_t count = parse_count(f.next("count"), "count");
  if (count > largest_exact_count) throw bad_part_line("count out of range");
  m.count = static_cast<double>(count);
  m.reference = parse_hex_float(f.next("reference"), "reference");
  m.offset = parse_hex_float(f.next("offset"), "offset");
  m.offset_carry = parse_hex_float(f.next("offset carry"), "offset carry");
  m.squared_deviations = parse_hex_float(f.next("squared deviations"), "squared deviations");
  m.squared_deviations_carry =
      parse_hex_float(f.next("squared deviations carry"), "squared deviations carry");
  part.line_ends = parse_count(f.next("line ends"), "line ends");
  const std::uint64_t head = parse_count(f.next("head count"), "head count");
  // Checked before the loop, so that a bad count cannot make it grow the vector past one block.
  if (head > sample_deviation::block_size) throw bad_part_line("head count out of range");
  for (std::uint64_t i = 0; i < head; ++i) {
    part.state.head.push_back(parse_hex_float(f.next("head number"), "head number"));
  }
  const std::string ending = f.next("ending");
  if (ending == "end" || ending == "stop") {
    // The head holds the part's first numbers, all of them up to one block: a count of 3 needs 3.
    // An error part is exempt, as its head may have been cut short.
    if (head != std::min<std::uint64_t>(count, sample_deviation::block_size)) {
      throw bad_part_line("head count does not match the count");
    }
    if (ending == "stop") {
      part.ended = part_summary::ending::not_a_number;
      part.text = from_hex(f.next("stop text"));
    }
  } else if (ending == "error") {
    part.ended = part_summary::ending::error;
    part.message = f.rest("error message");
    if (!is_printable(part.message)) throw bad_part_line("bad error message");
  } else {
    throw bad_part_line("bad ending \"" + shown_text(ending) + "\"");
  }
  // Catches a trailing blank as well as extra fields.
  if (!f.at_end()) throw bad_part_line("more fields than the format has");
  return part;
}

void part_merge::add(const part_summary& part) {
  if (ended_) return;
  // Short parts fill the block together: heads of 3 and 4 numbers give its first 7, and the next
  // part supplies what is still wanted.
  const std::size_t wanted = sample_deviation::block_size - first_block_.size();
  const std::size_t taken = std::min(wanted, part.state.head.size());
  first_block_.insert(first_block_.end(), part.state.head.begin(),
                      part.state.head.begin() + static_cast<std::ptrdiff_t>(taken));
  try {
    // Complete, or as complete as it will be: no later part counts.
    if (first_block_.size() == sample_deviation::block_size ||
        part.ended != part_summary::ending::end_of_input) {
      // Comes before the part's own error is taken, so that an overflow in the first block is the
      // one reported.
      check_first_block();
    }
    if (part.ended == part_summary::ending::error) {
      error_ = part.message;
      ended_ = true;
      return;
    }
    total_.merge(part.state);
  } catch (const std::exception& e) {
    error_ = e.what();
    ended_ = true;
    return;
  }
  line_ends_ += part.line_ends;
  if (part.ended == part_summary::ending::not_a_number) {
    stop_ = read_stop::at_text(line_ends_ + 1, part.text);
    ended_ = true;
  }
}

void part_merge::check_first_block() {
  if (first_block_checked_) return;
  // Set before the check, which may throw, so that it is not run twice.
  first_block_checked_ = true;
  sample_deviation::check_as_input_start(first_block_.data(), first_block_.size());
}

int part_merge::finish(const char* program) {
  try {
    // An input shorter than one block that ran to its end has not been checked yet. An error
    // already held is kept, being the earlier one.
    if (!error_) check_first_block();
  } catch (const std::exception& e) {
    error_ = e.what();
  }
  if (error_) return fail(program, *error_);
  try {
    return write_result(program, total_, stop_);
  } catch (const std::exception& e) {
    return fail(program, e.what());
  }
}

}  // namespace stddev
