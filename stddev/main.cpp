/*
 * Runs the filter on standard input and exits with its result.
 */
#include "filter.h"
#include "scanf_reader.h"

int main() {
  stddev::scanf_reader reader(stdin);
  return stddev::run_filter(reader);
}
