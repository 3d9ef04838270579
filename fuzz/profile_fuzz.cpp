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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TGameINIFile settings;
  static const bool once = [] {
    ProfileHost().Settings = [] { return &settings; };
    ProfileHost().IsServer = [] { return false; };
    ProfileHost().SaveKeys = [] {};
    ProfileHost().LoadKeys = [] {};
    ProfileHost().ShowError = [](const std::string&) {};
    return true;
  }();
  (void)once;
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
