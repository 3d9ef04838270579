// Feeds arbitrary bytes to the archive reader: Load must reject or accept
// them without crashing, and every entry of an accepted archive must read
// back as content or as null.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/Pak.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegisterIncbin("fuzz.pak", std::span<const uint8_t>(data, size));
  auto pak = std::make_shared<TPakFile>();  // not listed: nothing to clean up between runs
  if (pak->Load("incbin::fuzz.pak")) {
    for (const PakChunkRef& chunk : pak->FileList()) pak->GetChunkBank(*chunk);
    // Compressed and enciphered readings of the same blobs.
    pak->EncryptionKey = "key";
    for (const PakChunkRef& chunk : pak->FileList()) pak->GetChunkBank(*chunk);
  }
  pak->Dispose();
  return 0;
}
