// The filter with the reference scanf reader, kept to compare the fast reader
// against on the same bytes.
#include "programs/filter.h"
#include "reader/scanf_reader.h"

int main() {
  stddev::scanf_reader reader(stdin);
  return stddev::run_filter(reader);
}
