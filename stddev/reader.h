#ifndef STDDEV_READER_H
#define STDDEV_READER_H

namespace stddev {

// Why a reader stopped yielding numbers. Every reader has the same shape:
//   bool next(double& value);   // false once reading has stopped
//   read_stop stop() const;     // why, valid after next() returned false
enum class stop_reason { end_of_input, not_a_number, read_error };

struct read_stop {
  stop_reason reason = stop_reason::end_of_input;
  int error = 0;  // errno of a read error, else 0
};

}  // namespace stddev

#endif  // STDDEV_READER_H
