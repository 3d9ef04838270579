/*
 * Collects native families as they are constructed and later hands their entries to the virtual
 * machine, either all of them by order key or one family by name.
 */
#include "script/Natives.h"

#include <algorithm>

#include "platform/Text.h"

namespace {
std::vector<const TNativeFamily*>& Families() {
  // Built on the first call, so families in other .cpp files can add themselves whatever order
  // their static constructors run in.
  static std::vector<const TNativeFamily*> list;
  return list;
}
}  // namespace

TNativeFamily::TNativeFamily(const char* name, int order, std::span<const TNativeEntry> entries)
    : Name(name), Order(order), Entries(entries) {
  Families().push_back(this);
}

const std::vector<const TNativeFamily*>& TNativeFamily::All() { return Families(); }

const TNativeFamily* TNativeFamily::Find(std::string_view name) {
  for (auto* f : Families())
    if (EqualsNoCase(f->Name, name)) return f;
  return nullptr;
}

int RegisterNativeFamily(std::string_view name) {
  const TNativeFamily* f = TNativeFamily::Find(name);
  if (!f) return 0;
  for (const auto& e : f->Entries) TVirtualMachine::RegisterFunction(e.Name, e.Callback);
  return static_cast<int>(f->Entries.size());
}

int RegisterNatives() {
  std::vector<const TNativeFamily*> list = Families();
  // Sorts a copy, so All keeps construction order; families with equal keys stay in that order.
  std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->Order < b->Order; });
  int count = 0;
  for (auto* f : list) {
    for (const auto& e : f->Entries) TVirtualMachine::RegisterFunction(e.Name, e.Callback);
    count += static_cast<int>(f->Entries.size());
  }
  return count;
}
