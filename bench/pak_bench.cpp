// Mounting an archive of 10,000 entries and reading every entry, against
// reading the same bytes from 10,000 loose files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/Pak.h"
#include "platform/Path.h"
#include "platform/Stream.h"

namespace {

namespace fs = std::filesystem;

// The two constants multiply to the 10,000 files that each case reads per pass.
constexpr int FOLDERS = 100;
constexpr int FILES_PER_FOLDER = 100;

// 10,000 files of 256 to 4,096 bytes of text-like data in 100 folders, and
// the same packed plain and compressed; removed at exit.
struct TData {
  std::string root;
  std::vector<std::string> files;    // real paths
  std::vector<std::string> entries;  // archive locations
  std::string plainPak, compressedPak;

  // Writes the loose files first, then packs that same folder twice, so all cases read identical
  // content. The fixed seed keeps sizes and text equal from run to run.
  TData() {
    std::string pattern = (fs::temp_directory_path() / "rfbench.XXXXXX").string();
    root = mkdtemp(pattern.data());
    std::mt19937 rng(3);
    const char* words[] = {"zombie ", "survivor ", "door ", "ammo ", "= ", "1\r\n", "[Weapon]\r\n", "Damage"};
    for (int d = 0; d < FOLDERS; ++d) {
      fs::create_directories(root + "/data/d" + std::to_string(d));
      for (int f = 0; f < FILES_PER_FOLDER; ++f) {
        std::string path = root + "/data/d" + std::to_string(d) + "/f" + std::to_string(f) + ".ini";
        std::string content;
        // The remainder is 0 to 3,840, so sizes run from 256 to 4,096 bytes.
        size_t size = 256 + rng() % 3841;
        while (content.size() < size) content += words[rng() % 8];
        // Whole words are appended until the size is reached or passed; this cuts off the excess.
        content.resize(size);
        std::ofstream(path, std::ios::binary) << content;
        files.push_back(path);
      }
    }
    plainPak = root + "/plain.pak";
    compressedPak = root + "/compressed.pak";
    for (int compressed : {0, 1}) {
      auto pak = std::make_shared<TPakFile>();
      pak->AddDirectory(root + "/data");
      pak->Compressed = compressed;
      pak->Save(compressed ? compressedPak : plainPak);
      // Both archives pack the same folder, so the list taken from the first one serves for
      // reading either.
      if (entries.empty()) entries = pak->ObjectEnumerator();
    }
  }
  ~TData() {
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Built on the first call, before that case's timed loop, and shared by the later ones.
TData& Data() {
  static TData data;
  return data;
}

void BM_PakMountAndReadAll(benchmark::State& state) {
  TData& data = Data();
  const std::string& file = state.range(0) ? data.compressedPak : data.plainPak;
  int64_t bytes = 0;
  for (auto _ : state) {
    // A new archive object each pass puts the mounting inside the timing, along with the reads.
    auto pak = std::make_shared<TPakFile>();
    pak->Load(file);
    for (const std::string& url : data.entries) bytes += pak->GetFileBank(url)->Size();
    pak->Dispose();
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(state.range(0) ? "compressed" : "plain");
}
BENCHMARK(BM_PakMountAndReadAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PakSchemeReadAll(benchmark::State& state) {
  TData& data = Data();
  RegisterPakScheme();
  // Mounted once before the loop, so unlike the case above this times only finding and reading
  // entries through "pak::" locations.
  PakRef pak = LoadPakFile(data.plainPak);
  int64_t bytes = 0;
  for (auto _ : state)
    for (const std::string& url : data.entries) bytes += ReadAll(*OpenStream("pak::" + url, true, false))->Size();
  pak->Dispose();
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PakSchemeReadAll)->Unit(benchmark::kMillisecond);

// The baseline for the archive cases: the same content, opened one file at a time by real path.
void BM_LooseFilesReadAll(benchmark::State& state) {
  TData& data = Data();
  int64_t bytes = 0;
  for (auto _ : state)
    for (const std::string& path : data.files) bytes += LoadBank(path)->Size();
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_LooseFilesReadAll)->Unit(benchmark::kMillisecond);

}  // namespace
