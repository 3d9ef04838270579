/*
 * Packs the sync globals of a script into a byte record and unpacks such a record into a thread.
 * Both directions walk the list from SyncVariables, so the order of symbols decides which value
 * belongs to which variable, and the count and name hash at the front guard that match. Reading
 * has two passes: the first parses the items into a local list, the second writes them to the
 * slots.
 */
#include "script/SyncState.h"

#include <cstring>
#include <optional>

#include "platform/Text.h"
#include "script/Interpreter.h"

namespace {

// Locals and parameters are left out even when marked sync, because their slots belong to a call
// frame.
std::vector<TVariableSymbol*> SyncVariables(const TCompiledScript& script) {
  std::vector<TVariableSymbol*> out;
  for (auto& s : script.Symbols())
    if (auto* v = s->AsVariable(); v && v->IsSync && v->VariableType == VARIABLE_GLOBAL) out.push_back(v);
  return out;
}

// Low byte first, whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
void PutInt(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct TReader {
  std::span<const uint8_t> in;
  size_t at = 0;
  // Subtracting keeps the test right for a huge n, where at + n could wrap. It relies on at not
  // passing the end, so Has must come before Byte and Int.
  bool Has(size_t n) const { return in.size() - at >= n; }
  uint8_t Byte() { return in[at++]; }
  uint32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[at++]) << (8 * i);
    return v;
  }
};

}  // namespace

int32_t SyncScriptHash(const TCompiledScript& script) {
  uint32_t h = 0;
  for (auto* v : SyncVariables(script)) {
    for (char c : v->Identifier) h = h * 31 + static_cast<uint8_t>(FoldCase(c));
    // The separator keeps names apart: "ab" and "c" feed "ab;c;" to the hash, while "a" and "bc"
    // feed "a;bc;".
    h = h * 31 + ';';
  }
  return static_cast<int32_t>(h);
}

void WriteSyncState(TScriptThread& thread, std::vector<uint8_t>& out) {
  const TCompiledScript& script = *thread.Process->CompiledScript;
  const auto vars = SyncVariables(script);
  PutInt(out, static_cast<uint32_t>(vars.size()));
  PutInt(out, static_cast<uint32_t>(SyncScriptHash(script)));
  for (auto* v : vars) {
    const TRuntimeValue* slot = thread.ResolveStackIndex(v->StackIndex);
    // A variable without a slot is written as null, so the record still has one item per variable.
    const TDataType type = slot ? slot->DataType : TDataType::Null;
    switch (type) {
      case TDataType::Float: {
        out.push_back(0);
        const float f = static_cast<float>(slot->FloatValue);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutInt(out, bits);
        break;
      }
      case TDataType::Int:
        out.push_back(1);
        PutInt(out, static_cast<uint32_t>(slot->IntegerValue));
        break;
      case TDataType::String: {
        out.push_back(7);
        const size_t n = std::min<size_t>(slot->StringValue.size(), 255);  // what the length byte can say
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), slot->StringValue.begin(), slot->StringValue.begin() + static_cast<std::ptrdiff_t>(n));
        break;
      }
      case TDataType::Object: out.push_back(6); break;
      default: out.push_back(11); break;
    }
  }
}

size_t ReadSyncState(TScriptThread& thread, std::span<const uint8_t> in) {
  const TCompiledScript& script = *thread.Process->CompiledScript;
  const auto vars = SyncVariables(script);
  TReader r{in};
  if (!r.Has(8)) return 0;
  if (r.Int() != vars.size() || static_cast<int32_t>(r.Int()) != SyncScriptHash(script)) return 0;

  // Read everything first; apply only a whole, valid record.
  struct TItem {
    uint8_t Type;
    double Float = 0;
    int32_t Int = 0;
    std::string Text;
  };
  std::vector<TItem> items;
  items.reserve(vars.size());
  for (size_t i = 0; i < vars.size(); ++i) {
    if (!r.Has(1)) return 0;
    TItem item{r.Byte()};
    switch (item.Type) {
      case 0: {
        if (!r.Has(4)) return 0;
        const uint32_t bits = r.Int();
        float f;
        std::memcpy(&f, &bits, 4);
        item.Float = f;
        break;
      }
      case 1:
        if (!r.Has(4)) return 0;
        item.Int = static_cast<int32_t>(r.Int());
        break;
      case 7: {
        if (!r.Has(1)) return 0;
        const size_t n = r.Byte();
        if (!r.Has(n)) return 0;
        item.Text.assign(reinterpret_cast<const char*>(in.data() + r.at), n);
        r.at += n;
        break;
      }
      case 6:
      case 11: break;
      default: return 0;
    }
    items.push_back(std::move(item));
  }
  for (size_t i = 0; i < vars.size(); ++i) {
    TRuntimeValue* slot = thread.ResolveStackIndex(vars[i]->StackIndex);
    // The item is skipped along with its variable, so the two lists stay in step.
    if (!slot) continue;
    const TItem& item = items[i];
    // The cast works because the record's type bytes are the TDataType values themselves; the
    // parse above let through 0, 1, 6, 7 and 11.
    slot->DataType = static_cast<TDataType>(item.Type);
    if (item.Type == 0) slot->FloatValue = item.Float;
    else if (item.Type == 1) slot->IntegerValue = item.Int;
    else if (item.Type == 7) slot->StringValue = item.Text;
  }
  return r.at;
}
