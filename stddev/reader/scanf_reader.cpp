#include "reader/scanf_reader.h"

#include <cerrno>

namespace stddev {

bool scanf_reader::next(double& value) {
  errno = 0;
  const int converted = std::fscanf(in_, "%lf", &value);
  if (converted == 1) {
    return true;
  }
  if (converted == 0) {
    stop_ = {stop_reason::not_a_number, 0};
  } else if (std::ferror(in_)) {
    stop_ = {stop_reason::read_error, errno};
  } else {
    stop_ = {stop_reason::end_of_input, 0};
  }
  return false;
}

}  // namespace stddev
