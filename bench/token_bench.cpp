// Times reading one number token of 10 MB (zeros, then 12) from a data file:
// a token of any length is read in one pass in fixed space.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "datafile.h"

namespace {

constexpr size_t TOKEN_BYTES = 10 * 1000 * 1000;

void BM_ReadTenMegabyteToken(benchmark::State &state) {
  char folder[] = "/tmp/token_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(folder) + "/BIG.DAT";
  std::ofstream(path, std::ios::binary) << std::string(TOKEN_BYTES, '0') << "12\r\n";
  for (auto _ : state) {
    TextReader reader;
    FileStatus status{};
    int32_t value = 0;
    if (!OpenReader(reader, path.c_str(), status) || !ReadInteger(reader, value, status) || value != 12) {
      state.SkipWithError("the token did not read as 12");
      break;
    }
    CloseReader(reader, status);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TOKEN_BYTES));
  unlink(path.c_str());
  rmdir(folder);
}
BENCHMARK(BM_ReadTenMegabyteToken)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
