// Country look-ups of a whole server list against the system's GeoIP
// database held in memory: one look-up per row, no file access.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "net/GeoIP.h"
#include "platform/UdpSocket.h"

namespace {

void BM_GeoIPLookupServerList(benchmark::State& state) {
  if (!std::filesystem::exists(TGeoIP::SYSTEM_DATABASE)) {
    state.SkipWithError("geoip-database is not installed");
    return;
  }
  TGeoIP::LoadDatabase(TGeoIP::SYSTEM_DATABASE);
  std::mt19937 rng(1);
  std::vector<std::string> rows;
  for (int i = 0; i < state.range(0); ++i) rows.push_back(IPv4ToText(uint32_t(rng())));
  for (auto _ : state)
    for (const std::string& ip : rows) benchmark::DoNotOptimize(TGeoIP::LookupIP(ip));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  TGeoIP::CloseDatabase();
}
BENCHMARK(BM_GeoIPLookupServerList)->Arg(200);

}  // namespace
