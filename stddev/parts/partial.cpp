/*
 * Turns a part_summary into one line of text and back, and merges parsed parts into one result.
 * format_part writes the fields behind a format word and a checksum; parse_part takes them back in
 * the same order through one cursor and throws bad_part_line at the first that is off. part_merge
 * adds up numbers and line ends as parts come, so add must be called in input order, and finish
 * comes last, to write the result or the error.
 */
#include "parts/partial.h"

#include "decimal/ascii.h"
#include "parts/byte_range.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace stddev {

namespace {

// The moments hold their count as a double, which is exact for whole numbers up to 2^53 but not
// for 2^53 + 1. Within this bound the casts between the two types lose nothing.
constexpr std::uint64_t largest_exact_count = std::uint64_t{1} << 53;
// One byte more than is shown, so that shown_text can still tell that a text went on and add its
// "...".
constexpr std::size_t longest_text = shown_text_bytes + 1;

// The blank before the value parts it from the field before, so callers add none. The longest
// double in %a takes about 24 characters, well within the buffer.
void append_hex_float(std::string& line, double value) {
  char field[40];
  std::snprintf(field, sizeof field, " %a", value);
  line += field;
}

// The fields of a line, one blank between each; the message of an error
// part, which may hold blanks, is what follows its keyword.
class fields {
 public:
  // Keeps a reference, not a copy: the line must outlive this object.
  explicit fields(const std::string& line) : line_(line) {}

  // Past the size, not at it: after the last field of "a b" pos_ is 4 and the size 3. A line that
  // ends in a blank leaves pos_ equal to the size, so one more, empty field is still to come and
  // is refused.
  bool at_end() const { return pos_ > line_.size(); }

  std::string next(const char* what) {
    if (at_end()) throw bad_part_line(std::string("no ") + what + " (truncated?)");
    // Without a further blank find gives npos, which min turns into the line's end. Two blanks in
    // a row give an empty field, refused below.
    const std::size_t blank = std::min(line_.find(' ', pos_), line_.size());
    std::string field = line_.substr(pos_, blank - pos_);
    pos_ = blank + 1;
    if (field.empty()) throw bad_part_line(std::string("empty ") + what);
    return field;
  }

  // Takes blanks along and, unlike next, lets an empty field through: the caller has to check what
  // it gets.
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

// Counts of numbers and of line ends have up to 16 digits; byte offsets, as
// off_t holds them, up to 19.
constexpr std::size_t count_digits = 16;
// The largest number of 19 digits is below 2^64, about 1.8 * 10^19, so strtoull in parse_count
// cannot overflow.
constexpr std::size_t byte_offset_digits = 19;

// Digits only, checked before strtoull, which by itself would take blanks, a sign or trailing
// text.
std::uint64_t parse_count(const std::string& field, const char* what,
                          std::size_t most_digits = count_digits) {
  // "0" passes but "007" does not, so that a count has one spelling.
  if (field.empty() || field.size() > most_digits || !std::all_of(field.begin(), field.end(), is_digit) ||
      (field.size() > 1 && field[0] == '0')) {
    throw bad_part_line(std::string("bad ") + what + " \"" + shown_text(field) + "\"");
  }
  return std::strtoull(field.c_str(), nullptr, 10);
}

// A finite hex float exactly as %a writes it, which strtod reads back
// exactly: any other spelling of a number is not of this format.
double parse_hex_float(const std::string& field, const char* what) {
  // Steps over a minus sign, so that "-0x1p+0" is tested for its "0x" at index 1.
  const std::size_t digits = field[0] == '-' ? 1 : 0;
  double value = 0.0;
  char* end = nullptr;
  // Keeps "inf", "nan" and decimal numbers, which strtod would read too, from reaching it.
  const bool hex = field.compare(digits, 2, "0x") == 0;
  if (hex) value = std::strtod(field.c_str(), &end);
  char written[40] = "";
  if (hex && std::isfinite(value)) std::snprintf(written, sizeof written, "%a", value);
  // Written back and compared, since strtod also takes other spellings: "0x2p-1" is 1.0 too, but
  // %a does not give that text for it. The test of hex comes first, as end is null where strtod
  // did not run.
  if (!hex || end != field.c_str() + field.size() || !std::isfinite(value) || field != written) {
    throw bad_part_line(std::string("bad ") + what + " \"" + shown_text(field) + "\"");
  }
  return value;
}

// The cast to unsigned char keeps bytes from 0x80 up from turning negative where char is signed.
std::string to_hex(const std::string& bytes) {
  std::string hex;
  for (const char c : bytes) append_hex_byte(hex, static_cast<unsigned char>(c));
  return hex;
}

// Gives -1 for anything else, upper-case digits included, which from_hex turns into an error.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The inverse of to_hex: "6e" is 6 * 16 + 14 = 110, the letter n. An even length is needed because
// the loop reads two digits a step; the upper bound keeps a line from bringing in a longer text
// than is of use.
std::string from_hex(const std::string& hex) {
  if (hex.size() % 2 != 0 || hex.size() > 2 * longest_text) {
    throw bad_part_line("bad stop text \"" + shown_text(hex) + "\"");
  }
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_value(hex[i]), low = hex_value(hex[i + 1]);
    if (high < 0 || low < 0) throw bad_part_line("bad stop text \"" + shown_text(hex) + "\"");
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// Any change of a byte or two, or a line cut short, changes it.
std::uint64_t checksum(const char* bytes, std::size_t size) { return fnv1a(bytes, size); }

// A message goes to the terminal as it stands: printable characters only.
bool is_printable(const std::string& text) {
  // Bytes from 0x80 up fail whether char is signed (they are below the blank) or not (they are
  // above 0x7f). An empty text fails too.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= ' ' && c < 0x7f;
  });
}

constexpr char base64_digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The head's numbers as the bits of each, most significant byte first, in
// base64: a third the length of their hex floats, so that a line with a
// whole block of them still fits in one write to a pipe.
std::string head_to_base64(const std::vector<double>& head) {
  // For example 1.0 has the bits 3ff0000000000000; its 8 bytes become three groups and the text
  // "P/AAAAAAAAA=".
  std::string bytes;
  for (const double value : head) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Shifts rather than a copy of memory fix the order of the bytes, so the text does not depend
    // on the machine's own.
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(bits >> shift);
  }
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = 0;
    // The last group may have only 1 or 2 bytes; zeros fill it up to 24 bits.
    const std::size_t taken = std::min<std::size_t>(3, bytes.size() - i);
    for (std::size_t j = 0; j < 3; ++j) {
      group = group << 8 | (j < taken ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // A group of n bytes gives n + 1 digits, and "=" fills the rest: two for one byte, one for
      // two bytes.
      text += j <= taken ? base64_digits[group >> (18 - 6 * j) & 63] : '=';
    }
  }
  // A head without numbers still needs a field of its own, as fields::next refuses an empty one.
  return text.empty() ? "-" : text;
}

// Decodes leniently, then encodes the result again and compares, which is what catches wrong
// digits and padding. The caller must have bounded count, as it is multiplied by 8 here.
std::vector<double> head_from_base64(const std::string& text, std::uint64_t count) {
  const auto bad = [&] { return bad_part_line("bad head \"" + shown_text(text) + "\""); };
  std::string bytes;
  if (text != "-") {
    if (text.size() % 4 != 0) throw bad();
    for (std::size_t i = 0; i < text.size(); i += 4) {
      std::uint32_t group = 0;
      for (std::size_t j = 0; j < 4; ++j) {
        // strchr also finds the terminating zero of the table, so a zero byte in the text needs
        // the test of its own below.
        const char* digit = std::strchr(base64_digits, text[i + j]);
        // "=" counts as 0 here, and so does any character outside the table.
        group = group << 6 | (text[i + j] != '\0' && digit != nullptr
                                  ? static_cast<std::uint32_t>(digit - base64_digits)
                                  : 0u);
      }
      for (int shift = 16; shift >= 0; shift -= 8) bytes += static_cast<char>(group >> shift);
    }
    // Drops the bytes that padding stood for: one number comes as 12 digits, which decode to 9
    // bytes, cut to 8. Where the text holds more numbers than count, the cut shows in the
    // comparison at the end.
    bytes.resize(count * 8 <= bytes.size() ? count * 8 : bytes.size());
  }
  if (bytes.size() != count * 8) throw bad();
  std::vector<double> head;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t bits = 0;
    for (std::size_t j = 0; j < 8; ++j) bits = bits << 8 | static_cast<unsigned char>(bytes[i + j]);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) throw bad();
    head.push_back(value);
  }
  // One spelling only: any other text is not what format_part wrote.
  if (head_to_base64(head) != text) throw bad();
  return head;
}

// Leading zeros are kept, so the field has 16 digits whatever the value; parse_source relies on
// that.
std::string hex_identity(std::uint64_t identity) {
  char field[17];
  std::snprintf(field, sizeof field, "%016" PRIx64, identity);
  return field;
}

// The kind decides how many fields follow its word, and parse_source reads them in this order. No
// blank ends the source, since the count written after it brings its own.
void append_source(std::string& line, const part_source& source) {
  const std::string range = std::to_string(source.first) + "-" + std::to_string(source.last);
  switch (source.of) {
    case part_source::kind::stream:
      line += "stream";
      break;
    case part_source::kind::part_of_file:
      line += "part " + std::to_string(source.k) + "/" + std::to_string(source.n) + " " + range +
              " " + std::to_string(source.input_size) + " " + hex_identity(source.input_identity);
      break;
    case part_source::kind::split:
      line += "split " + range;
      break;
  }
}

// "FIRST-LAST", a range of bytes that is not empty in a part of a file.
void parse_range(const std::string& field, part_source& source) {
  // Splits at the first dash; a second one falls into the last offset, where parse_count refuses
  // it.
  const std::size_t dash = field.find('-');
  if (dash == std::string::npos) throw bad_part_line("bad byte range \"" + shown_text(field) + "\"");
  source.first = parse_count(field.substr(0, dash), "byte range", byte_offset_digits);
  source.last = parse_count(field.substr(dash + 1), "byte range", byte_offset_digits);
  if (source.last < source.first) {
    throw bad_part_line("bad byte range \"" + shown_text(field) + "\"");
  }
}

// A stream has no further fields, so it returns with the defaults of part_source.
part_source parse_source(fields& f) {
  part_source source;
  const std::string kind = f.next("source");
  if (kind == "stream") return source;
  if (kind == "split") {
    source.of = part_source::kind::split;
    parse_range(f.next("byte range"), source);
    return source;
  }
  if (kind != "part") throw bad_part_line("bad source \"" + shown_text(kind) + "\"");
  source.of = part_source::kind::part_of_file;
  const std::string which = f.next("part");
  const std::size_t slash = which.find('/');
  if (slash == std::string::npos) throw bad_part_line("bad part \"" + shown_text(which) + "\"");
  source.k = parse_count(which.substr(0, slash), "part");
  source.n = parse_count(which.substr(slash + 1), "part");
  // k counts from 1 to n; an n of 0 is refused too, since k is then above it.
  if (source.k == 0 || source.k > source.n) {
    throw bad_part_line("bad part \"" + shown_text(which) + "\"");
  }
  parse_range(f.next("byte range"), source);
  source.input_size = parse_count(f.next("input size"), "input size", byte_offset_digits);
  const std::string identity = f.next("input identity");
  // strtoull would also take a sign, a "0x" or fewer digits; writing the value back and comparing
  // leaves one spelling.
  source.input_identity = std::strtoull(identity.c_str(), nullptr, 16);
  if (identity.size() != 16 || hex_identity(source.input_identity) != identity) {
    throw bad_part_line("bad input identity \"" + shown_text(identity) + "\"");
  }
  // last is one past the range's bytes, so it may equal the size.
  if (source.last > source.input_size) throw bad_part_line("byte range beyond the input's size");
  return source;
}

void append_error(std::string& line, const part_summary& part) {
  line += " error ";
  switch (part.place.where) {
    case failure_place::kind::at_line:
      // The line's number is not written: parse_error finds it from the part's line ends.
      line += "at " + to_hex(part.place.number.text);
      break;
    case failure_place::kind::at_number:
      line += "number " + std::to_string(part.place.numbers);
      break;
    case failure_place::kind::after_numbers:
      line += "after " + std::to_string(part.place.numbers);
      break;
    case failure_place::kind::untold:
      line += "untold";
      break;
  }
  line += " " + part.message;
}

// Needs part.line_ends already read. Version 1 has no place field, so there the place stays
// untold.
void parse_error(fields& f, int version, part_summary& part) {
  part.ended = part_summary::ending::error;
  if (version >= 2) {
    const std::string where = f.next("error place");
    if (where == "at") {
      part.place = failure_place::at_line({part.line_ends + 1, from_hex(f.next("error text"))});
    } else if (where == "number") {
      part.place = failure_place::at_number(parse_count(f.next("error count"), "error count"));
      // A number's place counts from 1, so 0 is refused here, while "after 0" below is a valid
      // place.
      if (part.place.numbers == 0 || part.place.numbers > largest_exact_count) {
        throw bad_part_line("error count out of range");
      }
    } else if (where == "after") {
      part.place = failure_place::after(parse_count(f.next("error count"), "error count"));
      if (part.place.numbers > largest_exact_count) throw bad_part_line("error count out of range");
    } else if (where != "untold") {
      throw bad_part_line("bad error place \"" + shown_text(where) + "\"");
    }
  }
  part.message = f.rest("error message");
  if (!is_printable(part.message)) throw bad_part_line("bad error message");
}

}  // namespace

// The body is built first because the checksum in front covers it. A change in the fields or their
// order must be matched in parse_part, and needs a new version for lines already written to stay
// readable.
std::string format_part(const part_summary& part) {
  const sample_deviation::moments& m = part.state.folded;
  std::string line;
  append_source(line, part.source);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " %" PRIu64, static_cast<std::uint64_t>(m.count));
  line += numbers;
  for (const double value : {m.reference, m.offset, m.offset_carry, m.squared_deviations,
                             m.squared_deviations_carry}) {
    append_hex_float(line, value);
  }
  std::snprintf(numbers, sizeof numbers, " %" PRIu64 " %zu ", part.line_ends,
                part.state.head.size());
  line += numbers;
  line += head_to_base64(part.state.head);
  switch (part.ended) {
    case part_summary::ending::end_of_input:
      line += " end";
      break;
    case part_summary::ending::not_a_number:
      line += " stop " + to_hex(part.text);
      break;
    case part_summary::ending::error:
      append_error(line, part);
      break;
  }
  // The checksum covers what follows its own blank, not the format word.
  char head[64];
  std::snprintf(head, sizeof head, "%s %016" PRIx64 " ", part_format,
                checksum(line.data(), line.size()));
  return head + line;
}

// Checks the format word, then the checksum, and only then reads the fields, so a damaged line is
// reported as damaged and not as some odd field.
part_summary parse_part(const std::string& line) {
  if (line.empty()) throw bad_part_line("empty line");
  fields f(line);
  const std::string format = f.next("format");
  // part_format without its last character, "stddev-partial/"; this holds only while the version
  // is a single digit.
  const std::string name = std::string(part_format).substr(0, std::strlen(part_format) - 1);
  if (format.rfind(name, 0) != 0) throw bad_part_line("not a line of stddev-partial");
  const std::string version_text = format.substr(name.size());
  const int version = version_text == "1" ? 1 : version_text == "2" ? 2 : 0;
  if (version == 0) {
    throw bad_part_line("unknown version \"" + shown_text(format) + "\" of the format");
  }
  const std::string sum = f.next("checksum");
  // With a format word of 16 characters and a checksum of 16 the body starts at 16 + 1 + 16 + 1 =
  // 34.
  const std::size_t summed_from = format.size() + 1 + sum.size() + 1;
  char expected[17];
  // Where the line ends right after the checksum, summed_from is one past its size; min then gives
  // an empty body instead of a pointer and a length out of range.
  std::snprintf(expected, sizeof expected, "%016" PRIx64,
                checksum(line.data() + std::min(summed_from, line.size()),
                         line.size() - std::min(summed_from, line.size())));
  if (sum != expected) throw bad_part_line("damaged: its checksum does not match");
  part_summary part;
  if (version >= 2) part.source = parse_source(f);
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
  // Must come before the head is read: it bounds the multiplication in head_from_base64 and the
  // loop for version 1.
  if (head > sample_deviation::block_size) throw bad_part_line("head count out of range");
  if (version >= 2) {
    part.state.head = head_from_base64(f.next("head"), head);
  } else {
    for (std::uint64_t i = 0; i < head; ++i) {
      part.state.head.push_back(parse_hex_float(f.next("head number"), "head number"));
    }
  }
  const std::string ending = f.next("ending");
  if (ending == "end" || ending == "stop") {
    // The head holds the part's first numbers, up to a block of them. add relies on this when it
    // joins heads: a head shorter than a block is the whole part, so no numbers are missing
    // between it and the next. A part that ended in an error is not held to it.
    if (head != std::min<std::uint64_t>(count, sample_deviation::block_size)) {
      throw bad_part_line("head count does not match the count");
    }
    if (ending == "stop") {
      part.ended = part_summary::ending::not_a_number;
      part.text = from_hex(f.next("stop text"));
    }
  } else if (ending == "error") {
    parse_error(f, version, part);
  } else {
    throw bad_part_line("bad ending \"" + shown_text(ending) + "\"");
  }
  if (!f.at_end()) throw bad_part_line("more fields than the format has");
  return part;
}

// Collects the input's first block from the parts' heads, then merges the state. Errors are kept
// in error_ rather than thrown, for finish to report.
void part_merge::add(const part_summary& part) {
  if (ended_) return;
  // With a block of 4 and parts of 3 and 5 numbers, 3 are taken from the first part and 1 from the
  // second.
  const std::size_t wanted = sample_deviation::block_size - first_block_.size();
  const std::size_t taken = std::min(wanted, part.state.head.size());
  first_block_.insert(first_block_.end(), part.state.head.begin(),
                      part.state.head.begin() + static_cast<std::ptrdiff_t>(taken));
  // Kept from before this part is counted, to turn places within the part into places in the whole
  // input.
  const std::uint64_t numbers_before = numbers_;
  numbers_ += static_cast<std::uint64_t>(part.state.folded.count);
  try {
    // Complete, or as complete as it will be: no later part counts.
    if (first_block_.size() == sample_deviation::block_size ||
        part.ended != part_summary::ending::end_of_input) {
      // Comes before the part's own error and before the merge, so a failure in the input's first
      // block is the one told.
      check_first_block();
    }
    if (part.ended == part_summary::ending::error) {
      // The part's place, moved to where the part lies in the whole input.
      failure_place place = part.place;
      place.number.line += line_ends_;
      place.numbers += numbers_before;
      error_ = placed(place, part.message);
      ended_ = true;
      return;
    }
    total_.merge(part.state);
  } catch (const std::exception& e) {
    fail_in_merge(part, numbers_before, e.what());
    return;
  }
  // Must come before the stop is placed: the text stands on the line after this part's last
  // counted line end.
  line_ends_ += part.line_ends;
  if (part.ended == part_summary::ending::not_a_number) {
    stop_ = read_stop::at_text(line_ends_ + 1, part.text);
    ended_ = true;
  }
}

// A step of the merge itself failed, on the input's first block or on the
// part just merged: it is told as stddev tells it, at the first number of
// those too large to square, or by the numbers of the parts merged so far.
void part_merge::fail_in_merge(const part_summary& part, std::uint64_t numbers_before,
                               const char* message) {
  // Both searches give an index from 0, hence the + 1 below. The first block is asked first, as
  // its numbers lie earliest in the input.
  const auto in_first_block =
      sample_deviation::first_too_large_to_square(first_block_.data(), first_block_.size());
  const auto in_part = sample_deviation::first_too_large_to_square(part.state.head.data(),
                                                                   part.state.head.size());
  failure_place place = failure_place::after(numbers_);
  if (in_first_block) {
    place = failure_place::at_number(*in_first_block + 1);
  } else if (in_part) {
    // With 100 numbers before the part, index 4 in its head is number 105.
    place = failure_place::at_number(numbers_before + *in_part + 1);
  }
  error_ = placed(place, message);
  ended_ = true;
}

void part_merge::check_first_block() {
  if (first_block_checked_) return;
  // Set before the check, so that one that throws is not run a second time.
  first_block_checked_ = true;
  sample_deviation::check_as_input_start(first_block_.data(), first_block_.size());
}

// An input shorter than a block whose parts were read to their end has not been checked by add, so
// that is done here. An error found on the way wins over the result.
int part_merge::finish(const char* program) {
  try {
    if (!error_) check_first_block();
  } catch (const std::exception& e) {
    // The empty part has no numbers to search, so the place comes from the first block or from the
    // numbers read.
    fail_in_merge({}, numbers_, e.what());
  }
  if (error_) return fail(program, *error_);
  try {
    return write_result(program, total_, stop_);
  } catch (const std::exception& e) {
    // The last step on the merged total may still throw; by then no single number is to blame, so
    // the count read tells the place.
    return fail(program, placed(failure_place::after(numbers_), e.what()));
  }
}

}  // namespace stddev
