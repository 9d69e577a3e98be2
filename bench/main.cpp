// The benchmarks draw as the program does: the heap's thresholds fixed as
// the program fixes them, and the software GL driver given the threads that
// the program gives it (LP_NUM_THREADS, unless it is set), chosen before any
// benchmark loads the driver.
#include <benchmark/benchmark.h>

#include "platform/gpu/software_driver.h"
#include "platform/memory/memory.h"

int main(int argc, char** argv) {
  quorvella::memory::fix_heap_thresholds();
  if (const auto threads = quorvella::gpu::choose_software_driver_threads()) {
    benchmark::AddCustomContext("software GL driver threads",
                                threads->count + (threads->chosen_by_user ? " (LP_NUM_THREADS as set)" : ""));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
