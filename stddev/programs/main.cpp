/*
 * Runs the filter on standard input and returns its status.
 */
#include "reader/fast_reader.h"
#include "programs/filter.h"

#include <unistd.h>

int main() {
  stddev::fast_reader reader(STDIN_FILENO);
  return stddev::run_filter(reader);
}
