/*
 * Tests the UPnP client against a fake gateway on the loopback address, so no router is needed. A
 * search goes to the gateway's UDP port, its reply names a description URL, the description is
 * fetched over HTTP and turned into a device with services, and SOAP actions are then posted to a
 * service's control URL. Found devices are kept in TUPNP's shared list, which the tests read after
 * Discover. Other tests skip the search and give a reply or a description straight to the parser.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "net/ScriptedServer.h"
#include "net/UPnP.h"

namespace {

// The services sit at three depths: one in the gateway, one in its WAN device and one in the
// connection device inside that. A parser that read only the top level would find a single
// service. There is no URLBase, so the base address has to come from the location.
const char* const DESCRIPTION = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <device>
    <deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
    <friendlyName>Test Gateway</friendlyName>
    <manufacturer>Rotfall Tests</manufacturer>
    <modelName>FakeGW</modelName>
    <modelNumber>7</modelNumber>
    <UDN>uuid:1234</UDN>
    <iconList><icon><mimetype>image/png</mimetype></icon></iconList>
    <serviceList>
      <service>
        <serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>
        <serviceId>urn:upnp-org:serviceId:L3Forwarding1</serviceId>
        <controlURL>/ctl/L3F</controlURL><eventSubURL>/evt/L3F</eventSubURL><SCPDURL>/L3F.xml</SCPDURL>
      </service>
    </serviceList>
    <deviceList>
      <device>
        <deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
        <friendlyName>WAN Device</friendlyName>
        <serviceList>
          <service>
            <serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
            <serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
            <controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL><SCPDURL>/WANCfg.xml</SCPDURL>
          </service>
        </serviceList>
        <deviceList>
          <device>
            <deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
            <serviceList>
              <service>
                <serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
                <serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
                <controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL>
              </service>
            </serviceList>
          </device>
        </deviceList>
      </device>
    </deviceList>
  </device>
</root>
)";

// The inner text is placed in the reply as it is, so the caller must have escaped it as XML
// already.
std::string SoapReply(const std::string& action, const std::string& inner) {
  return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" + action +
         "Response xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">" + inner + "</u:" + action +
         "Response></s:Body></s:Envelope>\r\n";
}

// One port mapping as the gateway lists it, with the same number for the external and the internal
// port. The description must be escaped by the caller, as in "Other &amp; game".
std::string Entry(int port, const std::string& desc) {
  return "<NewRemoteHost></NewRemoteHost><NewExternalPort>" + std::to_string(port) +
         "</NewExternalPort><NewProtocol>UDP</NewProtocol><NewInternalPort>" + std::to_string(port) +
         "</NewInternalPort><NewInternalClient>192.168.1.20</NewInternalClient><NewEnabled>1</NewEnabled>"
         "<NewPortMappingDescription>" + desc + "</NewPortMappingDescription><NewLeaseDuration>0</NewLeaseDuration>";
}

// A gateway on 127.0.0.1: the HTTP side serves the description and the
// WANIPConnection control URL, the UDP side answers each search with a few
// replies, only one of them usable.
class FakeGateway {
 public:
  // The search thread is started last, when the socket is bound and ssdpPort is known, because it
  // uses the socket at once.
  FakeGateway()
      : http([this](const std::string& req) { return Answer(req); }) {
    _udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port is left at 0, so the system picks a free one and tests running side by side do not
    // collide.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(_udp, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    // Reads back the port that the system chose; it is in network byte order until ntohs converts
    // it.
    getsockname(_udp, reinterpret_cast<sockaddr*>(&sa), &len);
    ssdpPort = ntohs(sa.sin_port);
    _thread = std::thread([this] { ServeSsdp(); });
  }
  // The order matters: the flag ends the loop, join waits until the thread has left it, and only
  // then may the socket be closed, since the thread still polls it.
  ~FakeGateway() {
    _stop = true;
    _thread.join();
    ::close(_udp);
  }
  std::string Location() const { return "http://127.0.0.1:" + std::to_string(http.Port()) + "/rootDesc.xml"; }
  // Returns a copy made under the lock, because the search thread may be adding to the list.
  std::vector<std::string> Searches() {
    std::lock_guard lock(_mutex);
    return _searches;
  }

  // Read afresh for each request, so a test can swap the description between two fetches.
  std::string description = DESCRIPTION;
  // When set, AddPortMapping is answered with the SOAP fault instead of a success.
  bool failAdd = false;
  int ssdpPort = 0;
  // Declared after description and failAdd because its handler reads them: they are constructed
  // before the server and destroyed after it.
  TScriptedServer http;

 private:
  // Chooses the reply by path first and by action second. Whatever matches no action ends in the
  // fault at the bottom, and two cases rely on that: a refused AddPortMapping and a mapping index
  // past the last entry.
  TScriptedReply Answer(const std::string& req) {
    if (req.starts_with("GET /rootDesc.xml")) return TScriptedServer::Ok(description, "Content-Type: text/xml\r\n");
    if (!req.starts_with("POST /ctl/IPConn")) return {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
    // The action names are searched with the # before and the quote after them, which fits the
    // SOAPACTION header and not the element of the same name in the body.
    auto has = [&](const std::string& s) { return req.find(s) != std::string::npos; };
    if (has("#GetExternalIPAddress\"")) return TScriptedServer::Ok(SoapReply("GetExternalIPAddress", "<NewExternalIPAddress>203.0.113.7</NewExternalIPAddress>"));
    if (has("#AddPortMapping\"") && !failAdd) return TScriptedServer::Ok(SoapReply("AddPortMapping", ""));
    if (has("#DeletePortMapping\"")) return TScriptedServer::Ok(SoapReply("DeletePortMapping", ""));
    // Listing goes by index. Indexes 0 and 1 have an entry, while index 2 falls through to the
    // fault, which is how the client learns that the list has ended.
    if (has("<NewPortMappingIndex>0</NewPortMappingIndex>")) return TScriptedServer::Ok(SoapReply("GetGenericPortMappingEntry", Entry(12345, "Rotfall")));
    if (has("<NewPortMappingIndex>1</NewPortMappingIndex>")) return TScriptedServer::Ok(SoapReply("GetGenericPortMappingEntry", Entry(27015, "Other &amp; game")));
    std::string fault = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
                        "<faultstring>UPnPError</faultstring></s:Fault></s:Body></s:Envelope>";
    // Content-Length is computed from the fault text, so the text can be edited without touching
    // the header.
    return {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: " + std::to_string(fault.size()) + "\r\n\r\n" + fault};
  }
  void ServeSsdp() {
    while (!_stop) {
      // The wait is 20 ms at most, so the loop sees _stop soon and the destructor does not block
      // for long.
      pollfd p{_udp, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      // The sender's address is kept because the replies go straight back to it.
      ssize_t n = ::recvfrom(_udp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      {
        // The lock covers only the recording, so Searches does not have to wait while the replies
        // are sent.
        std::lock_guard lock(_mutex);
        _searches.emplace_back(buf, size_t(n));
      }
      // Each search draws the whole set, so the client has to pick the one usable reply from among
      // the bad ones every time. That reply spells its location header in lower case, which the
      // client must accept.
      std::string replies[] = {
          "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nUSN: uuid:1234\r\n\r\n",  // no location
          "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nlocation: " + Location() + "\r\nST: upnp:rootdevice\r\n\r\n",
          "NOTIFY * HTTP/1.1\r\nLOCATION: http://127.0.0.1:1/other.xml\r\n\r\n",  // not a reply
          // Names a host other than the sender.
          "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.2:" + std::to_string(http.Port()) + "/rootDesc.xml\r\n\r\n",
          std::string("\x00\xff garbage\r\n\r\n", 14),
      };
      // Each reply is a datagram of its own. The sizes come from the strings, so the one that
      // starts with a zero byte is sent whole.
      for (const std::string& r : replies)
        ::sendto(_udp, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  int _udp = -1;
  std::atomic<bool> _stop{false};
  std::mutex _mutex;
  std::vector<std::string> _searches;
  // Declared last, so the flag, the mutex and the list that the thread uses already exist when it
  // starts.
  std::thread _thread;
};

}  // namespace

TEST(UPnP, SearchDatagramIsTheHundredBytes) {
  // The request ends in a backslash and the digit 0 as two ordinary characters, not in a zero
  // byte. The lines up to the blank one take 98 bytes and these two bring it to 100. A real zero
  // byte would end this string early and fail the size check.
  std::string req = DISCOVER_REQUEST;
  EXPECT_EQ(req.size(), 100u);
  EXPECT_TRUE(req.starts_with("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST:upnp:rootdevice\r\n"));
  EXPECT_TRUE(req.ends_with("MAN:\"ssdp:discover\"\r\nMX:3\r\n\r\n\\0"));
}

TEST(UPnP, ReplyLocationReadsOnlySuccessfulReplies) {
  // The accepted cases show how loosely a header is read: any letter case, blanks around name and
  // value, and bare line feeds. A status other than 200 gives no location even if the header is
  // there. The case with a zero byte states its length of 44, as the literal would otherwise stop
  // at that byte.
  struct Case {
    std::string reply;
    std::string location;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nLOCATION: http://192.0.2.1:5000/d.xml\r\n\r\n", "http://192.0.2.1:5000/d.xml"},
      {"HTTP/1.1 200 OK\nSERVER: x\n  Location :  http://h/d.xml  \n", "http://h/d.xml"},
      {"HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\n", ""},
      {"HTTP/1.1 404 Not Found\r\nLOCATION: http://h/d.xml\r\n", ""},
      {std::string("HTTP/1.1 200 OK\r\n\0LOCATION: http://h/d.xml\r\n", 44), ""},
      {"", ""},
      {":::\n\n\n", ""},
  };
  // The reply is printed on failure because the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(TUPNP::ReplyLocation(c.reply), c.location) << c.reply;
}

TEST(UPnP, DiscoversTheGatewayAndMapsAPort) {
  FakeGateway gw;
  EXPECT_EQ(TUPNP::Discover("127.0.0.1", gw.ssdpPort, 300), 1);
  std::vector<std::string> searches = gw.Searches();
  // All datagrams sent must have arrived, so this also shows that the client repeats its search
  // the set number of times.
  ASSERT_EQ(searches.size(), size_t(DISCOVER_PACKET_COUNT));
  for (const std::string& s : searches) EXPECT_EQ(s, DISCOVER_REQUEST);

  // Five identical replies, one device; the reply naming another host is not followed.
  ASSERT_EQ(TUPNP::Devices().size(), 1u);
  // The type is asked for with an upper-case prefix and without the version at its end, so the
  // lookup must ignore both the letter case and the ":1" that DeviceType keeps.
  UPNPDeviceRef dev = TUPNP::GetDeviceByType("URN:schemas-upnp-org:device:InternetGatewayDevice");
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->Location, gw.Location());
  EXPECT_EQ(dev->DeviceType, "urn:schemas-upnp-org:device:InternetGatewayDevice:1");
  EXPECT_EQ(dev->DeviceVersion, "1");
  EXPECT_EQ(dev->FriendlyName, "Test Gateway");
  EXPECT_EQ(dev->ModelNumber, "7");
  EXPECT_EQ(dev->UDN, "uuid:1234");
  // Derived from the location by dropping the path: ".../rootDesc.xml" leaves the scheme, host and
  // port.
  EXPECT_EQ(dev->URLBase, "http://127.0.0.1:" + std::to_string(gw.http.Port()));
  // Services of nested devices are gathered in the outer device, in document order.
  ASSERT_EQ(dev->Services.size(), 3u);
  // The casts check that the class of each service object was chosen by its service type.
  EXPECT_TRUE(std::dynamic_pointer_cast<TUPNPLayer3Forwarding>(dev->Services[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<TUPNPWANCommonInterfaceConfig>(dev->Services[1]));
  auto ip = std::dynamic_pointer_cast<TUPNPWanIPConnection>(dev->GetServiceByType("urn:schemas-upnp-org:service:wanipconnection"));
  ASSERT_TRUE(ip);
  EXPECT_EQ(ip->Version, "1");
  EXPECT_EQ(ip->ControlURL, "/ctl/IPConn");
  // The service refers back to its device without owning it, so lock must still give the device
  // while dev holds it.
  EXPECT_EQ(ip->Device.lock(), dev);
  EXPECT_FALSE(TUPNP::GetDeviceByType("urn:schemas-upnp-org:device:MediaServer"));

  EXPECT_EQ(ip->GetExternalIPAddress(), "203.0.113.7");
  EXPECT_EQ(ip->GetInternalIPAddress(), "");
  // Requests are appended in order, so the count taken now is the index of the next one, the
  // AddPortMapping below.
  size_t before = gw.http.Requests().size();
  // The description contains angle brackets on purpose: they must reach the gateway as &lt; and
  // &gt;, or the body would no longer be valid XML.
  EXPECT_EQ(ip->AddPortMapping("", 12345, "UDP", 12345, "192.168.1.20", 1, "Rotfall <server>", 0), 1);
  std::string post = gw.http.Requests()[before];
  std::string body =
      "<?xml version=\"1.0\"?>\r\n"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
      "\t<s:Body>\r\n"
      "\t\t<m:AddPortMapping xmlns:m=\"urn:schemas-upnp-org:service:WANIPConnection:1\">\r\n"
      "<NewRemoteHost></NewRemoteHost>\r\n<NewExternalPort>12345</NewExternalPort>\r\n<NewProtocol>UDP</NewProtocol>\r\n"
      "<NewInternalPort>12345</NewInternalPort>\r\n<NewInternalClient>192.168.1.20</NewInternalClient>\r\n"
      "<NewEnabled>1</NewEnabled>\r\n<NewPortMappingDescription>Rotfall &lt;server&gt;</NewPortMappingDescription>\r\n"
      "<NewLeaseDuration>0</NewLeaseDuration>\r\n"
      "\t\t</m:AddPortMapping>\r\n"
      "\t</s:Body>\r\n"
      "</s:Envelope>\r\n";
  // The request is compared byte by byte, headers included, with the length taken from the
  // expected body. Any change to spacing, header order or letter case in the client fails here.
  EXPECT_EQ(post, "POST /ctl/IPConn HTTP/1.1\r\nHOST: 127.0.0.1\r\n"
                  "SOAPACTION:\"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"\r\n"
                  "CONTENT-TYPE: text/xml; charset=\"utf=8\"\r\n"
                  "CONTENT-LENGTH: " + std::to_string(body.size()) + "\r\n\r\n" + body);

  std::vector<UPNPPortMapRef> maps = ip->ListPortMappings();
  // Two entries and then the fault for index 2: the fault ends the list and does not discard what
  // was read.
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0]->NewExternalPort, 12345);
  EXPECT_EQ(maps[0]->NewProtocol, "UDP");
  EXPECT_EQ(maps[0]->NewInternalClient, "192.168.1.20");
  EXPECT_EQ(maps[0]->NewEnabled, 1);
  EXPECT_EQ(maps[0]->NewPortMappingDescription, "Rotfall");
  EXPECT_EQ(maps[1]->NewExternalPort, 27015);
  // The gateway sent &amp;, so the text has to be unescaped when it is read.
  EXPECT_EQ(maps[1]->NewPortMappingDescription, "Other & game");
  EXPECT_EQ(ip->DeletePortMapping("", 12345, "UDP"), 1);
  // The gateway now answers with status 500, and the caller sees 0 in place of 1.
  gw.failAdd = true;
  EXPECT_EQ(ip->AddPortMapping("", 1, "TCP", 1, "192.168.1.20", 1, "x", 0), 0);
}

TEST(UPnP, NoReplyMeansNoDevice) {
  FakeGateway gw;
  int silent;
  {
    FakeGateway other;
    // The second gateway is destroyed at the end of its block, which leaves a port that nobody
    // answers on. The first one keeps running and must not be found, since the search is not sent
    // to its port.
    silent = other.ssdpPort;
  }
  EXPECT_EQ(TUPNP::Discover("127.0.0.1", silent, 200), 0);
  EXPECT_TRUE(TUPNP::Devices().empty());
  // With no devices, even an empty type must match nothing.
  EXPECT_FALSE(TUPNP::GetDeviceByType(""));
}

// Descriptions come from whatever answered the search.
TEST(UPnP, BadDescriptionsAreRejected) {
  FakeGateway gw;
  // These fail for different reasons: no content, no XML, a foreign root element, a missing device
  // type, and a document that breaks off although its type was readable.
  const std::string bad[] = {
      "",
      "not xml at all <<<",
      "<html>Invalid Request</html>",
      "<?xml version=\"1.0\"?><other><device><deviceType>x:1</deviceType></device></other>",
      "<?xml version=\"1.0\"?><root><device><friendlyName>no type</friendlyName></device></root>",
      "<?xml version=\"1.0\"?><root><device><deviceType>urn:x:1</deviceType>",  // cut off
  };
  for (const std::string& d : bad) {
    gw.description = d;
    // A new device for each text, so nothing from an earlier parse can make a later one pass.
    // ParseDescription needs only Location to be set, not a search.
    auto dev = std::make_shared<TUPNPDevice>();
    dev->Location = gw.Location();
    EXPECT_EQ(dev->ParseDescription(), 0) << d;
  }
  // An external entity is not fetched, and a URLBase given is kept.
  gw.description = "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                   "<root><URLBase>http://127.0.0.1:1/</URLBase><device><deviceType>urn:x:device:Thing:2</deviceType>"
                   "<friendlyName>&x;</friendlyName><serviceList><service><serviceType>urn:x:service:Y:3</serviceType>"
                   "<controlURL>ctl</controlURL></service></serviceList></device></root>";
  auto dev = std::make_shared<TUPNPDevice>();
  dev->Location = gw.Location();
  // The unresolved entity does not make the document fail; the rest of it is still read.
  EXPECT_EQ(dev->ParseDescription(), 1);
  EXPECT_EQ(dev->DeviceVersion, "2");
  // A password file would normally contain "root:", so its absence shows that the file's content
  // did not get into the name.
  EXPECT_EQ(dev->FriendlyName.find("root:"), std::string::npos);
  // The address differs from the location the description was fetched from, which shows that the
  // given base was not replaced by a derived one.
  EXPECT_EQ(dev->URLBase, "http://127.0.0.1:1/");
  ASSERT_EQ(dev->Services.size(), 1u);
  EXPECT_EQ(dev->Services[0]->Version, "3");
  // The control URL is relative and is appended to the base, whose closing slash already separates
  // the two.
  EXPECT_EQ(dev->Services[0]->ControlAddress(), "http://127.0.0.1:1/ctl");
  // Its control URL refuses the connection: the action fails cleanly.
  EXPECT_FALSE(dev->Services[0]->InvokeSOAPAction("Anything", ""));
}
