/*
 * Small independent wrappers over the SSE control register, the signal table, the process clock
 * and sysinfo; a failed clock or memory query gives 0, and a build without SSE reports the mode as
 * off.
 */
#include "runtime/runtime.h"

#include <csignal>
#include <ctime>

#include <sys/sysinfo.h>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#include <pmmintrin.h>
#define TERVA_HAVE_SSE_CSR 1
#endif

namespace runtime {

void enable_flush_to_zero() {
#ifdef TERVA_HAVE_SSE_CSR
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
  _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
}

bool flush_to_zero_enabled() {
#ifdef TERVA_HAVE_SSE_CSR
  return _MM_GET_FLUSH_ZERO_MODE() == _MM_FLUSH_ZERO_ON &&
         _MM_GET_DENORMALS_ZERO_MODE() == _MM_DENORMALS_ZERO_ON;
#else
  return false;
#endif
}

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

double cpu_seconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

long long memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // The totals count units of mem_unit bytes: 1000 units of 4096 make 4096000 bytes. A unit of 0
  // is taken as 1.
  const long long unit = info.mem_unit > 0 ? info.mem_unit : 1;
  return (static_cast<long long>(info.totalram) + static_cast<long long>(info.totalswap)) * unit;
}

}  // namespace runtime
