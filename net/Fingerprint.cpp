/*
 * Lists the machine's network adapters and derives a hardware fingerprint from their MAC
 * addresses. GetInetInterfaces turns the system's records, or those of an installed source, into
 * TInet objects. GenerateFingerprint joins their MAC bytes into one text and stores its SHA1 hash,
 * which later calls reuse until ResetFingerprint.
 */
#include "net/Fingerprint.h"

#include <cstdio>
#include <cstdlib>

#include "core/Encoding.h"
#include "core/Startup.h"
#include "platform/System.h"
#include "platform/Text.h"

RF_REGISTER(TInet) {
  t.Field("name", &TInet::name);
  t.Field("address", &TInet::address);
  t.Field("MACAddress", &TInet::MACAddress);
  t.Field("MACAddressString", &TInet::MACAddressString);
  t.Field("netmask", &TInet::netmask);
  t.Field("broadcast", &TInet::broadcast);
  t.Field("flags", &TInet::flags);
}

namespace {
std::string fingerprint;
std::vector<InetRef> lastAdapters;
std::function<std::vector<TNetInterfaceInfo>()> interfaceSource;

// The mask keeps the result at two digits, which with the closing zero fill the buffer exactly.
std::string Hex2(int byte, bool upper) {
  char buf[3];
  std::snprintf(buf, sizeof buf, upper ? "%02X" : "%02x", byte & 255);
  return buf;
}
}  // namespace

std::shared_ptr<TInet> TInet::_create(const std::string& name) {
  auto adapter = NewObject<TInet>();
  adapter->name = name;
  return adapter;
}

void TInet::_setMACAddress(TInet& adapter, const std::vector<int>& bytes, const std::string& text) {
  adapter.MACAddress = bytes;
  adapter.MACAddressString = text;
}

// Reverses the byte order: 0x11223344 becomes 0x44332211.
uint32_t TInet::_swap(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

void TInet::_setAddress(TInet& adapter, uint32_t networkOrder) { adapter.address = int32_t(_swap(networkOrder)); }

// Needs the address to be set first, since the broadcast address is worked out from it: address
// 0x11223344 with netmask 0xFFFFFF00 gives 0x112233FF.
void TInet::_setNetmask(TInet& adapter, uint32_t networkOrder) {
  adapter.netmask = int32_t(_swap(networkOrder));
  adapter.broadcast = adapter.address | ~adapter.netmask;
}

void TInet::_setBroadcast(TInet& adapter, int32_t value) { adapter.broadcast = value; }

// The entries are null until _newEntry fills them, and a negative count gives an empty array.
std::vector<std::shared_ptr<TInet>> TInet::_newArray(int count) { return std::vector<InetRef>(size_t(count > 0 ? count : 0)); }

void TInet::_newEntry(std::vector<std::shared_ptr<TInet>>& array, int index, std::shared_ptr<TInet> adapter) {
  if (index >= 0 && size_t(index) < array.size()) array[size_t(index)] = std::move(adapter);
}

void TInet::_setFlags(TInet& adapter, int32_t value) { adapter.flags = value; }

std::vector<InetRef> GetInetInterfaces() {
  std::vector<TNetInterfaceInfo> infos = interfaceSource ? interfaceSource() : ListNetInterfaces();
  std::vector<InetRef> array = TInet::_newArray(int(infos.size()));
  for (size_t i = 0; i < infos.size(); ++i) {
    const TNetInterfaceInfo& info = infos[i];
    InetRef adapter = TInet::_create(info.Name);
    TInet::_setAddress(*adapter, info.Address);
    TInet::_setNetmask(*adapter, info.Netmask);
    // Six bytes whatever the stated length: a shorter address contributes
    // the zero-filled rest of its field.
    std::vector<int> mac;
    std::string text;
    for (int b = 0; b < 6; ++b) {
      mac.push_back(info.Hardware[size_t(b)]);
      text += (b ? ":" : "") + Hex2(info.Hardware[size_t(b)], false);
    }
    TInet::_setMACAddress(*adapter, mac, text);
    TInet::_newEntry(array, int(i), adapter);
  }
  return array;
}

// Lists the adapters afresh on each call and returns the first match, ignoring case.
InetRef GetInetInterface(const std::string& name) {
  for (const InetRef& adapter : GetInetInterfaces())
    if (adapter && EqualsNoCase(adapter->name, name)) return adapter;
  return nullptr;
}

// Each adapter adds 12 upper-case digits without colons, with 00 for a missing byte. Adapter order
// and digit case both shape the text, so changing either changes the hash.
std::string FingerprintText(const std::vector<InetRef>& adapters) {
  std::string text;
  for (const InetRef& adapter : adapters) {
    if (!adapter) continue;
    for (size_t b = 0; b < 6; ++b) text += Hex2(b < adapter->MACAddress.size() ? adapter->MACAddress[b] : 0, true);
  }
  return text;
}

void GenerateFingerprint() {
  std::vector<InetRef> adapters = GetInetInterfaces();
  if (adapters.empty()) {
    Notify("GetInetInterfaces(): Returned null, fatal error.", true);
    ExitProgram(1);
  }
  lastAdapters = adapters;
  fingerprint = SHA1(FingerprintText(adapters));
}

std::string GetHardwareFingerprint() {
  // A SHA1 text is not empty, so an empty string means that no fingerprint has been made yet.
  if (fingerprint.empty()) GenerateFingerprint();
  return fingerprint;
}

std::vector<int> GetHardwareFingerprintArray() { return HashStringToIntArray(GetHardwareFingerprint()); }

const std::vector<InetRef>& LastInetInterfaces() { return lastAdapters; }

// Takes effect at the next listing; a fingerprint already stored stays until ResetFingerprint. An
// empty function brings back the system's own list.
void SetInetInterfaceSource(std::function<std::vector<TNetInterfaceInfo>()> source) { interfaceSource = std::move(source); }

// Leaves the installed interface source in place, so the next fingerprint is made from it.
void ResetFingerprint() {
  fingerprint.clear();
  lastAdapters.clear();
}
