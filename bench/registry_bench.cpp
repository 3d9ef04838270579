// Type-registry access by name: what INI records, snapshots, master-server
// messages and the editor's property sheet do for every field they touch.
#include <benchmark/benchmark.h>

#include "platform/Object.h"

namespace {

// A record with integers of several widths, floating-point numbers, strings and a list, so that
// by-name access meets different kinds of field.
class TBenchRecord : public TObject {
  RF_CLASS(TBenchRecord, TObject)
 public:
  int Port = 27015;
  int MaxPlayers = 8;
  int TickRate = 50;
  int Ups = 60;
  int Width = 1280;
  int Height = 720;
  uint8_t Fullscreen = 0;
  uint8_t VSync = 1;
  int16_t Volume = 80;
  int64_t Experience = 123456789;
  float MusicVolume = 0.5f;
  float SfxVolume = 0.75f;
  float Gamma = 1.0f;
  double Sensitivity = 1.25;
  std::string Name = "Player";
  std::string Server = "127.0.0.1";
  std::string Password;
  std::string Language = "english";
  std::string LastMap = "Maps\\Downtown.map";
  std::vector<std::string> Mods;
};

}  // namespace

// Ties each field name to its member. Most fields also carry a "name" entry of section and key;
// Experience has none, and Port alone has a command-line entry as well. A field renamed here must
// be renamed in the look-up tables below too.
RF_REGISTER(TBenchRecord) {
  t.Field("Port", &TBenchRecord::Port).Meta("name", "Game:Port").Meta("cmdline", "-port");
  t.Field("MaxPlayers", &TBenchRecord::MaxPlayers).Meta("name", "Game:MaxPlayers");
  t.Field("TickRate", &TBenchRecord::TickRate).Meta("name", "Network:TickRate");
  t.Field("Ups", &TBenchRecord::Ups).Meta("name", "System:Ups");
  t.Field("Width", &TBenchRecord::Width).Meta("name", "Graphics:Width");
  t.Field("Height", &TBenchRecord::Height).Meta("name", "Graphics:Height");
  t.Field("Fullscreen", &TBenchRecord::Fullscreen).Meta("name", "Graphics:Fullscreen");
  t.Field("VSync", &TBenchRecord::VSync).Meta("name", "Graphics:VSync");
  t.Field("Volume", &TBenchRecord::Volume).Meta("name", "Audio:Volume");
  t.Field("Experience", &TBenchRecord::Experience);
  t.Field("MusicVolume", &TBenchRecord::MusicVolume).Meta("name", "Audio:BGM_Volume");
  t.Field("SfxVolume", &TBenchRecord::SfxVolume).Meta("name", "Audio:SFX_Volume");
  t.Field("Gamma", &TBenchRecord::Gamma).Meta("name", "Graphics:Gamma");
  t.Field("Sensitivity", &TBenchRecord::Sensitivity).Meta("name", "Input:Sensitivity");
  t.Field("Name", &TBenchRecord::Name).Meta("name", "Profile:Name");
  t.Field("Server", &TBenchRecord::Server).Meta("name", "Game:Server");
  t.Field("Password", &TBenchRecord::Password).Meta("name", "Game:Password");
  t.Field("Language", &TBenchRecord::Language).Meta("name", "Game:Language");
  t.Field("LastMap", &TBenchRecord::LastMap).Meta("name", "Game:LastMap");
  t.Field("Mods", &TBenchRecord::Mods).Meta("name", "Game:Mods");
}

namespace {

// Names as they arrive from files: mixed case.
const char* const FIELD_NAMES[] = {"port",   "MAXPLAYERS", "tickrate", "Ups",        "width",  "HEIGHT",      "fullscreen",
                                   "vsync",  "Volume",     "experience", "musicvolume", "SFXVOLUME", "gamma",  "sensitivity",
                                   "name",   "server",     "password", "language",   "lastmap", "mods"};
// The table has one entry for each of the 20 registered fields. Several cases use the look-up's
// result without testing it, so each name must match a field apart from its case.
constexpr size_t FIELD_COUNT = std::size(FIELD_NAMES);

void BM_FindField(benchmark::State& state) {
  const TTypeId& type = TBenchRecord::StaticType();
  size_t i = 0;
  for (auto _ : state) {
    // The look-up alone is timed; the index wraps from 19 back to 0, so the cost is averaged over
    // all the names.
    benchmark::DoNotOptimize(type.FindField(FIELD_NAMES[i]));
    i = (i + 1) % FIELD_COUNT;
  }
}
BENCHMARK(BM_FindField);

void BM_FindFieldMissing(benchmark::State& state) {
  const TTypeId& type = TBenchRecord::StaticType();
  // A name that matches no field, to show what a failed look-up costs.
  for (auto _ : state) benchmark::DoNotOptimize(type.FindField("NoSuchFieldAnywhere"));
}
BENCHMARK(BM_FindFieldMissing);

void BM_GetValueByName(benchmark::State& state) {
  TBenchRecord record;
  const TTypeId& type = record.GetType();
  size_t i = 0;
  for (auto _ : state) {
    // Adds reading the value to the look-up of BM_FindField, over the same names, so the
    // difference between the two is roughly the cost of Get.
    benchmark::DoNotOptimize(type.FindField(FIELD_NAMES[i])->Get(record));
    i = (i + 1) % FIELD_COUNT;
  }
}
BENCHMARK(BM_GetValueByName);

void BM_SetIntByName(benchmark::State& state) {
  TBenchRecord record;
  const TTypeId& type = record.GetType();
  int64_t value = 0;
  for (auto _ : state) {
    // The value grows with each pass, so no write repeats the number already stored. The name is
    // in lower case while the field is registered as TickRate.
    type.FindField("tickrate")->Set(record, TValue(++value));
    // Makes the compiler treat the record's memory as observed, so that it cannot drop the write.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetIntByName);

void BM_SetStringByName(benchmark::State& state) {
  TBenchRecord record;
  const TTypeId& type = record.GetType();
  // Built once outside the loop, so making the value from a string is not timed.
  const TValue value = std::string("Downtown");
  for (auto _ : state) {
    type.FindField("LastMap")->Set(record, value);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetStringByName);

void BM_GetTextByName(benchmark::State& state) {
  TBenchRecord record;
  const TTypeId& type = record.GetType();
  size_t i = 0;
  for (auto _ : state) {
    // The list field is left out here. The comparison is by content through string_view, as
    // comparing two char pointers would compare addresses. One pass in 20 therefore does almost
    // nothing, which lowers the average slightly.
    if (FIELD_NAMES[i] != std::string_view("mods")) benchmark::DoNotOptimize(type.FindField(FIELD_NAMES[i])->GetText(record));
    i = (i + 1) % FIELD_COUNT;
  }
}
BENCHMARK(BM_GetTextByName);

// The INI loader's path: key text in, field written from text.
void BM_SetTextByName(benchmark::State& state) {
  TBenchRecord record;
  const TTypeId& type = record.GetType();
  // Values and names pair up by index: "$10" goes to Width and "1.5" to Gamma. Both tables and the
  // modulus of 4 must be kept in step.
  const char* const values[] = {"27016", "$10", "1.5", "some text"};
  const char* const names[] = {"Port", "Width", "Gamma", "Name"};
  size_t i = 0;
  for (auto _ : state) {
    type.FindField(names[i])->SetText(record, values[i]);
    benchmark::ClobberMemory();
    i = (i + 1) % 4;
  }
}
BENCHMARK(BM_SetTextByName);

// Walking every field as text, as writing an INI record or the property
// sheet does.
void BM_AllFieldsAsText(benchmark::State& state) {
  // One pass covers the whole record, the list field included, so its time is not comparable with
  // the single-field cases above.
  TBenchRecord record;
  const TTypeId& type = record.GetType();
  for (auto _ : state)
    for (const TField* f : type.Fields()) benchmark::DoNotOptimize(f->GetText(record));
}
BENCHMARK(BM_AllFieldsAsText);

void BM_ClassForName(benchmark::State& state) {
  // The names mix an exact spelling, a lower-case one and one with no class in this file, so the
  // time is an average over unlike look-ups.
  const char* const names[] = {"TBenchRecord", "tbenchrecord", "Object", "TNoSuchClass"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TTypeId::ForName(names[i]));
    i = (i + 1) % 4;
  }
}
BENCHMARK(BM_ClassForName);

void BM_CreateByName(benchmark::State& state) {
  // Times the look-up together with building a record and its default values. The look-up's result
  // is used untested, so the class must be registered under this name.
  for (auto _ : state) benchmark::DoNotOptimize(TTypeId::ForName("TBenchRecord")->Create());
}
BENCHMARK(BM_CreateByName);

}  // namespace
