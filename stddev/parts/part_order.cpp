#include "parts/part_order.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace stddev {

namespace {

std::string kind_of(part_source::kind kind) {
  switch (kind) {
    case part_source::kind::part_of_file:
      return "a part of a file (--part)";
    case part_source::kind::split:
      return "a split (--split)";
    case part_source::kind::stream:
      break;
  }
  return "a part of standard input";
}

std::string name_of(const part_source& source) {
  if (source.of == part_source::kind::split) {
    return "the split of bytes " + std::to_string(source.first) + "-" +
           std::to_string(source.last);
  }
  return "part " + std::to_string(source.k) + "/" + std::to_string(source.n);
}

using input_key = std::pair<std::uint64_t, std::uint64_t>;  // size, identity

input_key input_of(const part_source& source) {
  return {source.input_size, source.input_identity};
}

// The parts of one input, by their N, then K.
using cuts = std::map<std::uint64_t, std::vector<const part_source*>>;

bool is_whole(std::uint64_t n, std::vector<const part_source*> parts) {
  std::sort(parts.begin(), parts.end(),
            [](const part_source* a, const part_source* b) { return a->k < b->k; });
  parts.erase(std::unique(parts.begin(), parts.end(),
                          [](const part_source* a, const part_source* b) { return a->k == b->k; }),
              parts.end());
  return parts.size() == n;
}

std::size_t whole_cuts(const cuts& of_input) {
  std::size_t whole = 0;
  for (const auto& [n, parts] : of_input) whole += is_whole(n, parts);
  return whole;
}

// The key whose parts are most, the first of them where several are.
template <class Map>
typename Map::const_iterator most_parts(const Map& map) {
  return std::max_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
    return a.second.size() < b.second.size();
  });
}

// The first of parts by N, then K.
const part_source* first_by_place(const std::vector<const part_source*>& parts) {
  return *std::min_element(parts.begin(), parts.end(),
                           [](const part_source* a, const part_source* b) {
                             return std::tie(a->n, a->k) < std::tie(b->n, b->k);
                           });
}

std::string numbers_of(const std::vector<std::uint64_t>& counts) {
  std::string text;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == counts.size() ? " and " : ", ") + std::to_string(counts[i]);
  }
  return text;
}

// The faults of the parts of one cut of one input: a part given twice, a
// part missing, bytes that do not follow on from the part before.
std::optional<std::string> fault_of_cut(std::uint64_t n, std::vector<const part_source*> parts,
                                        std::uint64_t input_size) {
  std::sort(parts.begin(), parts.end(),
            [](const part_source* a, const part_source* b) { return a->k < b->k; });
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i]->k == parts[i - 1]->k) return name_of(*parts[i]) + ": given twice";
  }
  for (std::uint64_t k = 1; k <= n; ++k) {
    if (k > parts.size() || parts[k - 1]->k != k) {
      part_source missing = *parts.front();
      missing.k = k;
      return name_of(missing) + ": missing";
    }
  }
  std::uint64_t next_byte = 0;
  for (const part_source* part : parts) {
    if (part->first != next_byte) {
      return name_of(*part) + ": its bytes start at " + std::to_string(part->first) +
             ", not where the part before ends, " + std::to_string(next_byte);
    }
    next_byte = part->last;
  }
  if (next_byte != input_size) {
    return name_of(*parts.back()) + ": its bytes end at " + std::to_string(next_byte) +
           ", not at the input's end, " + std::to_string(input_size);
  }
  return std::nullopt;
}

}  // namespace

void part_order::add(part_summary part, std::uint64_t line) {
  if (first_line_ == 0) {
    first_line_ = line;
    kind_ = part.source.of;
    cut_ = part.source;
    next_ = kind_ == part_source::kind::part_of_file ? 1 : 0;
  } else if (part.source.of != kind_) {
    throw bad_part_line(kind_of(part.source.of) + ", where part line " +
                        std::to_string(first_line_) + " is " + kind_of(kind_) +
                        ": they do not merge");
  }
  if (kind_ == part_source::kind::stream) {
    merge_.add(part);
    return;
  }
  if (placed_.size() == most_placed) {
    throw bad_part_line("more than " + std::to_string(most_placed) + " parts");
  }
  placed_.push_back({part.source, line});
  if (kind_ == part_source::kind::part_of_file) {
    add_part_of_file(std::move(part));
  } else {
    add_split(std::move(part));
  }
}

// Only parts of the input and the cut that came first are merged; any
// other is a fault of the set, told once every line is in.
void part_order::add_part_of_file(part_summary part) {
  const part_source& s = part.source;
  if (input_of(s) != input_of(cut_) || s.n != cut_.n || s.k < next_ || held_.count(s.k) != 0) {
    return;
  }
  take_in_turn(std::move(part));
}

// A split that starts before the next byte due overlaps one merged already,
// or is one given twice: a fault of the set.
void part_order::add_split(part_summary part) {
  if (part.source.first < next_ || held_.count(part.source.first) != 0) return;
  take_in_turn(std::move(part));
}

void part_order::take_in_turn(part_summary part) {
  const bool splits = kind_ == part_source::kind::split;
  const auto key = [splits](const part_summary& p) { return splits ? p.source.first : p.source.k; };
  const auto after = [splits](const part_summary& p) {
    return splits ? p.source.last : p.source.k + 1;
  };
  if (merge_.ended()) {
    held_.clear();  // nothing after the end of the merged input counts
    return;
  }
  if (key(part) != next_) {
    if (held_.size() == most_held) {
      part_source awaited = part.source;
      awaited.k = next_;
      throw bad_part_line(std::to_string(most_held) + " parts came before " +
                          (splits ? "the split at byte " + std::to_string(next_)
                                  : name_of(awaited)) +
                          ", more than stddev-merge holds");
    }
    held_.emplace(key(part), std::move(part));
    return;
  }
  merge_.add(part);
  next_ = after(part);
  while (!held_.empty() && held_.begin()->first == next_ && !merge_.ended()) {
    auto node = held_.extract(held_.begin());
    merge_.add(node.mapped());
    next_ = after(node.mapped());
  }
}

std::optional<std::string> part_order::fault() const {
  switch (kind_) {
    case part_source::kind::part_of_file:
      return fault_of_parts_of_files();
    case part_source::kind::split:
      return fault_of_splits();
    case part_source::kind::stream:
      break;
  }
  return std::nullopt;
}

// Found in the order of the parts' places, not of their arrival.
std::optional<std::string> part_order::fault_of_parts_of_files() const {
  std::map<input_key, cuts> inputs;
  std::map<input_key, std::vector<const part_source*>> parts_of;
  for (const placed_part& p : placed_) {
    inputs[input_of(p.source)][p.source.n].push_back(&p.source);
    parts_of[input_of(p.source)].push_back(&p.source);
  }
  if (inputs.size() > 1) {
    // The parts of the input most of them are of stand; the first of the
    // others is named.
    const input_key main = most_parts(parts_of)->first;
    const auto other = std::find_if(parts_of.begin(), parts_of.end(),
                                    [&](const auto& input) { return input.first != main; });
    const std::string named = name_of(*first_by_place(other->second)) + ": of another input";
    std::vector<std::uint64_t> whole_sizes;
    for (const auto& [input, of_input] : inputs) {
      if (whole_cuts(of_input) != 0) whole_sizes.push_back(input.first);
    }
    if (whole_sizes.size() > 1) {
      return named + "; whole cuts of " + std::to_string(whole_sizes.size()) +
             " inputs were given, of " + numbers_of(whole_sizes) + " bytes";
    }
    return named + " than the other parts";
  }
  const cuts& of_input = inputs.begin()->second;
  if (of_input.size() > 1) {
    const std::uint64_t main = most_parts(of_input)->first;
    const auto other = std::find_if(of_input.begin(), of_input.end(),
                                    [&](const auto& cut) { return cut.first != main; });
    const part_source* first = first_by_place(other->second);
    const std::string named = name_of(*first) + ": of a cut into " + std::to_string(first->n) +
                              " parts";
    if (whole_cuts(of_input) > 1) {
      std::vector<std::uint64_t> counts;
      for (const auto& [n, parts] : of_input) counts.push_back(n);
      return named + "; the input was cut whole more than once, into " + numbers_of(counts) +
             " parts";
    }
    return named + ", the other parts of one into " + std::to_string(main);
  }
  const auto& [n, parts] = *of_input.begin();
  return fault_of_cut(n, parts, inputs.begin()->first.first);
}

// Splits must tile their input from its first byte, with no gap and no
// overlap. A missing last split leaves no trace: a split does not know
// the input's size.
std::optional<std::string> part_order::fault_of_splits() const {
  std::vector<part_source> splits;
  for (const placed_part& p : placed_) splits.push_back(p.source);
  std::sort(splits.begin(), splits.end(), [](const part_source& a, const part_source& b) {
    return std::tie(a.first, a.last) < std::tie(b.first, b.last);
  });
  std::uint64_t next_byte = 0;
  for (std::size_t i = 0; i < splits.size(); ++i) {
    const part_source& split = splits[i];
    if (i != 0 && split.first == splits[i - 1].first && split.last == splits[i - 1].last) {
      return name_of(split) + ": given twice";
    }
    if (split.first > next_byte) {
      return "bytes " + std::to_string(next_byte) + "-" + std::to_string(split.first) +
             ": in no split (one is missing)";
    }
    if (split.first < next_byte) {
      return name_of(split) + ": overlaps the split before it, which ends at byte " +
             std::to_string(next_byte);
    }
    next_byte = split.last;
  }
  return std::nullopt;
}

}  // namespace stddev
