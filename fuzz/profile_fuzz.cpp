// Profile files and network profile blocks from outside: reading never
// fails, whatever the bytes; a file that reads is written back and read
// again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/GameINIFile.h"
#include "net/Profile.h"

namespace {

// A client's profile with a settings record of its own, no key bindings and
// no message boxes.
class TFuzzProfileHost final : public TNoProfileHost {
 public:
  TGameINIFile* Settings() override { return &settings; }
  void SaveKeys() override {}
  void LoadKeys() override {}
  bool IsServer() override { return false; }
  void ShowError(const std::string&) override {}
  TGameINIFile settings;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzProfileHost host;
  SetProfileHost(&host);
  ResetProfiles();
  std::span<const uint8_t> bytes(data, size);

  auto first = NewObject<TProfile>();
  if (first->LoadBytes(bytes)) {
    const std::vector<uint8_t> written = first->SaveBytes();
    ResetProfiles();
    auto second = NewObject<TProfile>();
    if (!second->LoadBytes(written)) abort();
    if (second->SaveBytes() != written) abort();
  }

  auto peer = NewObject<TProfile>();
  TBankStream block(std::make_shared<TBank>(std::vector<uint8_t>(data, data + size)));
  try {
    peer->LoadState(block);
  } catch (const TStreamReadException&) {
  }
  if (peer->Items.size() != TProfile::LOADOUT_SLOTS || peer->Rank > TProfile::MAX_RANK) abort();
  peer->GetRankStats();
  return 0;
}
