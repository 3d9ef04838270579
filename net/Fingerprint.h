// The machine fingerprint and the network-adapter list under it.
//
// The fingerprint is the SHA-1 (40 lower-case hex digits) of every adapter's
// six hardware-address bytes, in list order, as two upper-case hex digits
// each. The start-up program computes it once; the master-server client
// sends it with every registration and the account screens store it with
// the remembered log-in:
//
//   GenerateFingerprint();                       // start-up
//   std::string id = GetHardwareFingerprint();   // later, cached
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Interfaces.h"
#include "platform/Object.h"

// One network adapter.
class TInet : public TObject {
  RF_CLASS(TInet, TObject)
 public:
  std::string name;                   // the adapter's name
  int32_t address = 0;                // IPv4 address, host byte order
  std::vector<int> MACAddress;        // six bytes, 0..255 each
  std::string MACAddressString;       // "02:00:4c:4f:4f:50"
  int32_t netmask = 0;                // host byte order
  int32_t broadcast = 0;              // address OR NOT netmask
  int32_t flags = 0;                  // not filled

  // The list builder's steps.
  static std::shared_ptr<TInet> _create(const std::string& name);
  static void _setMACAddress(TInet& adapter, const std::vector<int>& bytes, const std::string& text);
  // Takes the address in network byte order.
  static void _setAddress(TInet& adapter, uint32_t networkOrder);
  // Takes the mask in network byte order; sets broadcast too.
  static void _setNetmask(TInet& adapter, uint32_t networkOrder);
  static void _setBroadcast(TInet& adapter, int32_t value);
  static std::vector<std::shared_ptr<TInet>> _newArray(int count);
  static void _newEntry(std::vector<std::shared_ptr<TInet>>& array, int index, std::shared_ptr<TInet> adapter);
  static uint32_t _swap(uint32_t value);
  static void _setFlags(TInet& adapter, int32_t value);
};
using InetRef = std::shared_ptr<TInet>;

// One entry per adapter, in the system's order; empty when the list is
// unavailable.
std::vector<InetRef> GetInetInterfaces();
// The first adapter whose name matches without regard to case, or null.
InetRef GetInetInterface(const std::string& name);

// The text the fingerprint hashes: twelve upper-case hex digits per adapter.
std::string FingerprintText(const std::vector<InetRef>& adapters);
// Computes and stores the fingerprint. An empty adapter list shows
// "GetInetInterfaces(): Returned null, fatal error." and ends the program.
void GenerateFingerprint();
// The stored fingerprint, computed first while it is empty.
std::string GetHardwareFingerprint();
// The fingerprint as byte values (HashStringToIntArray).
std::vector<int> GetHardwareFingerprintArray();
// The adapters of the last computation.
const std::vector<InetRef>& LastInetInterfaces();

// Tests: where the adapter list comes from (null: the system's), and
// forgetting the stored fingerprint.
void SetInetInterfaceSource(std::function<std::vector<TNetInterfaceInfo>()> source);
void ResetFingerprint();
