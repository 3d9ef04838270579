/*
 * Checks how the list of network adapters becomes the machine's fingerprint: six bytes per adapter
 * are written as hex in list order, and the SHA-1 of that text is the result. Most tests feed in
 * made-up adapters through a replaceable source; the last two use the machine's own. The result is
 * cached for the process, so a changed list only counts after ResetFingerprint.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <string>

#include "core/Encoding.h"
#include "net/Fingerprint.h"
#include "platform/Process.h"

namespace {

// hw must fit the Hardware array, as the copy does not check. Address and mask are stored
// unchanged, so callers pass them in network byte order.
TNetInterfaceInfo Adapter(const char* name, std::initializer_list<uint8_t> hw, uint32_t addr = 0, uint32_t mask = 0) {
  TNetInterfaceInfo info;
  info.Name = name;
  size_t i = 0;
  for (uint8_t b : hw) info.Hardware[i++] = b;
  info.HardwareLength = int(hw.size());
  info.Address = addr;
  info.Netmask = mask;
  return info;
}

class FingerprintTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFingerprint(); }
  void TearDown() override {
    SetInetInterfaceSource(nullptr);
    ResetFingerprint();
  }
  // The source captures this to count its calls, so TearDown has to remove it before the fixture
  // is destroyed.
  void Use(std::vector<TNetInterfaceInfo> list) {
    SetInetInterfaceSource([this, list] {
      ++listed;
      return list;
    });
  }
  int listed = 0;
};

TEST_F(FingerprintTest, HashesTheHardwareAddressesInListOrder) {
  auto a = Adapter("eth0", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  auto b = Adapter("lo", {0x02, 0x00, 0x4C, 0x4F, 0x4F, 0x50});
  Use({a, b});
  EXPECT_EQ(FingerprintText(GetInetInterfaces()), "001A2B3C4D5E02004C4F4F50");
  std::string forward = GetHardwareFingerprint();
  EXPECT_EQ(forward, SHA1("001A2B3C4D5E02004C4F4F50"));
  EXPECT_EQ(forward.size(), 40u);
  EXPECT_EQ(forward.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Without the reset the cached hash would come back and the new order would never be looked at.
  ResetFingerprint();
  Use({b, a});
  EXPECT_NE(GetHardwareFingerprint(), forward) << "the order counts";

  ResetFingerprint();
  Use({a, b, Adapter("veth9", {0x0A, 0, 0, 0, 0, 1})});
  EXPECT_NE(GetHardwareFingerprint(), forward) << "a new virtual adapter changes it";
}

TEST_F(FingerprintTest, ComputedOnceAndCached) {
  Use({Adapter("eth0", {1, 2, 3, 4, 5, 6})});
  std::string first = GetHardwareFingerprint();
  EXPECT_EQ(GetHardwareFingerprint(), first);
  EXPECT_EQ(listed, 1) << "the adapters are listed only once";
  std::vector<int> bytes = GetHardwareFingerprintArray();
  ASSERT_EQ(bytes.size(), 20u);
  // Each byte is two hex digits of the text form, so 40 digits give 20 bytes; a hash starting with
  // "a3" would give 163 here.
  EXPECT_EQ(bytes[0], HexToInt(first.substr(0, 2)));
}

TEST_F(FingerprintTest, ShortHardwareAddressStillGivesSixBytes) {
  // A tunnel has no link-layer address; its zero-filled field counts.
  Use({Adapter("tun0", {}), Adapter("ib0", {0xAA, 0xBB, 0xCC})});
  // Padding goes on the right: the three bytes AA BB CC become AABBCC000000.
  EXPECT_EQ(FingerprintText(GetInetInterfaces()), "000000000000AABBCC000000");
}

TEST_F(FingerprintTest, AdapterFieldsInHostOrder) {
  // 192.168.1.20/255.255.255.0 as the system hands them, network byte order.
  Use({Adapter("Eth0", {0x02, 0xfc, 0, 0, 0, 1}, htonl(0xC0A80114), htonl(0xFFFFFF00))});
  // The adapter was entered as "Eth0", so the lookup ignores case.
  InetRef a = GetInetInterface("eth0");
  ASSERT_TRUE(a);
  EXPECT_EQ(uint32_t(a->address), 0xC0A80114u);
  EXPECT_EQ(uint32_t(a->netmask), 0xFFFFFF00u);
  EXPECT_EQ(uint32_t(a->broadcast), 0xC0A801FFu);
  EXPECT_EQ(a->MACAddressString, "02:fc:00:00:00:01");
  EXPECT_EQ(a->MACAddress, (std::vector<int>{2, 252, 0, 0, 0, 1}));
  EXPECT_FALSE(GetInetInterface("wlan0"));
}

TEST_F(FingerprintTest, EmptyAdapterListEndsTheProgram) {
  Use({});
  // The call runs in a child process, so its exit does not end the test run. The expected message
  // is a regular expression, hence the escaped parentheses.
  EXPECT_EXIT(GenerateFingerprint(), ::testing::ExitedWithCode(1), "GetInetInterfaces\\(\\): Returned null, fatal error.");
}

TEST(FingerprintRealTest, TheMachineListsItsAdapters) {
  std::vector<InetRef> adapters = GetInetInterfaces();
  ASSERT_FALSE(adapters.empty());
  bool loopback = false;
  for (const InetRef& a : adapters) {
    EXPECT_EQ(a->MACAddress.size(), 6u);
    if (a->name == "lo") loopback = a->address == int32_t(0x7F000001);
  }
  EXPECT_TRUE(loopback) << "lo with 127.0.0.1";
}

std::string RunPrinter() {
  ProcessRef p = TProcess::Create({std::string(ROTFALL_BINARY_DIR) + "/bin/print_fingerprint"});
  if (!p) return "";
  std::string out;
  // Reading goes on after the process has ended while output is still waiting, so a line printed
  // just before exit is not lost. If the process cannot be started the result is empty, which
  // fails the length check.
  while (p->Status() || p->IOAvailable()) {
    if (p->IOAvailable()) out += p->ReadLine();
    else usleep(1000);
  }
  return out;
}

TEST(FingerprintRealTest, SameOnEveryRun) {
  std::string first = RunPrinter();
  EXPECT_EQ(first.size(), 40u);
  EXPECT_EQ(RunPrinter(), first);
  // Forces a fresh computation here, so the comparison is between separate processes and not with
  // a value cached earlier.
  ResetFingerprint();
  EXPECT_EQ(GetHardwareFingerprint(), first);
  ResetFingerprint();
}

}  // namespace
