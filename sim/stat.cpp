/*
 * Formats one tab-separated line of run statistics and writes it to standard output. The
 * two-argument form passes the configured number of instants to the three-argument one, which
 * takes the processor time and peak memory of the whole process from getrusage and divides both
 * times by the run length. A line that cannot be written or flushed ends in a thrown `failure`.
 */
#include "stat.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fatal.hpp"
#include "init.hpp"
#include "text.hpp"

namespace quorvel {

void end_stat(double t0, double t1) { end_stat(t0, t1, parameters.nb_instants); }

void end_stat(double t0, double t1, std::int64_t run_length) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  double cpu = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1000000.0;
  cpu = cpu + static_cast<double>(usage.ru_stime.tv_sec);
  cpu = cpu + static_cast<double>(usage.ru_stime.tv_usec) / 1000000.0;
  // Peak resident size (kibibytes on Linux), in 8-byte words.
  const std::int64_t heap = static_cast<std::int64_t>(usage.ru_maxrss) * 1024 / 8;

  const double instants = static_cast<double>(run_length);
  const std::string fields[] = {
      std::to_string(parameters.nb_nodes),
      float_to_text(parameters.size_x),
      float_to_text(parameters.range),
      "???",
      float_to_text(t1 - t0),
      float_to_text(cpu),
      std::to_string(heap),
      float_to_text((t1 - t0) / instants),
      float_to_text(cpu / instants),
  };
  std::string line;
  for (const std::string& field : fields) line += field + '\t';
  line += '\n';
  // Cleared first, so that an older error is not reported as the cause; if errno stays 0, the
  // message gives no reason.
  errno = 0;
  if (std::fputs(line.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
    const int cause = errno;
    std::string message = "cannot write the statistics to standard output";
    if (cause != 0) message += std::string(": ") + std::strerror(cause);
    throw failure(message);
  }
}

}  // namespace quorvel
