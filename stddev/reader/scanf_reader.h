#ifndef STDDEV_SCANF_READER_H
#define STDDEV_SCANF_READER_H

#include "reader/reader.h"

#include <cstdio>

namespace stddev {

// Numbers as repeated fscanf("%lf") gives them: any form strtod accepts (hex
// floats, inf, nan), stopping at the first conversion that fails. This is the
// reference behaviour of the filter's input.
class scanf_reader {
 public:
  explicit scanf_reader(std::FILE* in) : in_(in) {}

  bool next(double& value);
  read_stop stop() const { return stop_; }

 private:
  std::FILE* in_;
  read_stop stop_;
};

}  // namespace stddev

#endif  // STDDEV_SCANF_READER_H
