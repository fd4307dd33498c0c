// Times the counting pass over a data file: the best of several rounds of
// counting its lines (or records) in blocks, as the run's counting pass
// does. Prints the count and the seconds of the best round.
//   count_lines FILE [record length]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: count_lines FILE [record length]\n");
    return 2;
  }
  const int recordLength = argc > 2 ? std::atoi(argv[2]) : 0;
  double best = 1e9;
  int64_t count = 0;
  for (int round = 0; round < 7; ++round) {
    const auto start = std::chrono::steady_clock::now();
    platform::DataReader reader;
    reader.open(argv[1], recordLength);
    count = reader.countRemaining(nullptr, nullptr);
    reader.close();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  std::printf("%lld %.4f\n", static_cast<long long>(count), best);
  return 0;
}
