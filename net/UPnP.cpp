/*
 * Finds UPnP devices on the local network and calls their services, above all to manage a router's
 * port mappings. Discover broadcasts a search, collects the locations from the replies into the
 * shared Devices list and then has each device download and parse its description, which fills its
 * fields and its Services. A caller picks a device and a service by type; the service's methods go
 * through InvokeSOAPAction, which posts an XML request and returns the matching response element
 * or null. The calls block while they wait for the network, and lookups by type find nothing until
 * Discover has run.
 */
#include "net/UPnP.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>

#include "core/Log.h"
#include "core/Utils.h"
#include "net/Http.h"
#include "platform/Clock.h"
#include "platform/NetSocket.h"
#include "platform/Text.h"

RF_REGISTER(TUPNPDevice) {
  t.Field("Location", &TUPNPDevice::Location);
  t.Field("Description", &TUPNPDevice::Description);
  t.Field("DeviceVersion", &TUPNPDevice::DeviceVersion);
  t.Field("URLBase", &TUPNPDevice::URLBase);
  t.Field("DeviceType", &TUPNPDevice::DeviceType);
  t.Field("FriendlyName", &TUPNPDevice::FriendlyName);
  t.Field("Manufacturer", &TUPNPDevice::Manufacturer);
  t.Field("ManufacturerURL", &TUPNPDevice::ManufacturerURL);
  t.Field("ModelDescription", &TUPNPDevice::ModelDescription);
  t.Field("ModelName", &TUPNPDevice::ModelName);
  t.Field("ModelNumber", &TUPNPDevice::ModelNumber);
  t.Field("ModelURL", &TUPNPDevice::ModelURL);
  t.Field("SerialNumber", &TUPNPDevice::SerialNumber);
  t.Field("UDN", &TUPNPDevice::UDN);
  t.Field("UPC", &TUPNPDevice::UPC);
  t.Field("PresentationURL", &TUPNPDevice::PresentationURL);
  t.Method("ParseDescription", &TUPNPDevice::ParseDescription);
  t.Method("GetServiceByType", &TUPNPDevice::GetServiceByType);
}
RF_REGISTER(TUPNPDeviceService) {
  t.Field("ServiceType", &TUPNPDeviceService::ServiceType);
  t.Field("ServiceID", &TUPNPDeviceService::ServiceID);
  t.Field("ControlURL", &TUPNPDeviceService::ControlURL);
  t.Field("EventSubURL", &TUPNPDeviceService::EventSubURL);
  t.Field("SCPDURL", &TUPNPDeviceService::SCPDURL);
  t.Field("Version", &TUPNPDeviceService::Version);
}
RF_REGISTER(TUPNPWANCommonInterfaceConfig) {}
RF_REGISTER(TUPNPLayer3Forwarding) {}
RF_REGISTER(TUPNPWanIPConnection) {
  t.Method("GetExternalIPAddress", &TUPNPWanIPConnection::GetExternalIPAddress);
  t.Method("GetInternalIPAddress", &TUPNPWanIPConnection::GetInternalIPAddress);
  t.Method("AddPortMapping", &TUPNPWanIPConnection::AddPortMapping);
  t.Method("DeletePortMapping", &TUPNPWanIPConnection::DeletePortMapping);
}
RF_REGISTER(TUPNPPortMap) {
  t.Field("NewRemoteHost", &TUPNPPortMap::NewRemoteHost);
  t.Field("NewExternalPort", &TUPNPPortMap::NewExternalPort);
  t.Field("NewProtocol", &TUPNPPortMap::NewProtocol);
  t.Field("NewInternalPort", &TUPNPPortMap::NewInternalPort);
  t.Field("NewInternalClient", &TUPNPPortMap::NewInternalClient);
  t.Field("NewEnabled", &TUPNPPortMap::NewEnabled);
  t.Field("NewPortMappingDescription", &TUPNPPortMap::NewPortMappingDescription);
  t.Field("NewLeaseDuration", &TUPNPPortMap::NewLeaseDuration);
}

// MX lets devices spread their answers over up to three seconds, so a shorter reply timeout in
// Discover can miss slow ones.
const char* const DISCOVER_REQUEST =
    "M-SEARCH * HTTP/1.1\r\n"
    "HOST: 239.255.255.250:1900\r\n"
    "ST:upnp:rootdevice\r\n"
    "MAN:\"ssdp:discover\"\r\n"
    "MX:3\r\n"
    "\r\n"
    "\\0";

namespace {

constexpr int DISCOVER_BUFFER = 4096;
// Bounds the loop in ListPortMappings in case a router keeps answering for higher and higher
// indexes.
constexpr int MAX_PORT_MAPPINGS = 1024;
// No network access, no entity substitution, no noise on standard error.
constexpr int XML_OPTIONS = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Lower case, so tags are matched whatever their case. libxml keeps a declared namespace prefix
// apart from the name, so "s:Envelope" compares as "envelope".
std::string Name(xmlNode* n) { return n && n->name ? ToLower(reinterpret_cast<const char*>(n->name)) : ""; }

std::string Text(xmlNode* n) {
  // A null node gives null content, so Text(Child(...)) yields "" for a missing element. The
  // content is a copy that has to be released with xmlFree.
  xmlChar* c = xmlNodeGetContent(n);
  if (!c) return "";
  std::string s = Trim(reinterpret_cast<const char*>(c));
  xmlFree(c);
  return s;
}

// Looks at direct children only and returns the first match. A null parent gives null, which lets
// calls be nested without a check between them.
xmlNode* Child(xmlNode* parent, const std::string& lowerName) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && Name(c) == lowerName) return c;
  return nullptr;
}

// The caller owns the document and has to free it. Null means the text was empty, too large or not
// parsable.
xmlDoc* ParseXML(const std::string& text) {
  if (text.empty() || text.size() > size_t(MAX_REQUEST_BODY)) return nullptr;
  return xmlReadMemory(text.data(), int(text.size()), "upnp.xml", nullptr, XML_OPTIONS);
}

// Gives the version at the end of a type: "urn:schemas-upnp-org:service:WANIPConnection:1" gives
// "1". Text without a colon comes back whole.
std::string LastPiece(const std::string& type) {
  size_t colon = type.rfind(':');
  return colon == std::string::npos ? type : type.substr(colon + 1);
}

// Values go into the request as XML text.
std::string EscapeXML(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Arg(const std::string& name, const std::string& value) {
  return "<" + name + ">" + EscapeXML(value) + "</" + name + ">\r\n";
}

// "http://host:port" of a location.
std::string LocationBase(const std::string& location) {
  std::string rest = location;
  if (ToLower(rest.substr(0, 7)) == "http://") rest.erase(0, 7);
  return "http://" + rest.substr(0, rest.find('/'));
}

// The host of a location as a dotted address ("" when it is not one).
std::string LocationHost(const std::string& location) {
  THttpLocation where = ParseHttpLocation(location);
  in_addr a{};
  // A host name is not looked up but gives "", so in Discover such a location does not match the
  // sender's address.
  return inet_pton(AF_INET, where.Host.c_str(), &a) == 1 ? where.Host : "";
}

}  // namespace

TSOAPResponse::~TSOAPResponse() {
  // Element points into Doc, so it may be used only while the response lives.
  if (Doc) xmlFreeDoc(Doc);
}

// ---- Device ----

int TUPNPDevice::ParseDescription() {
  // The fields and services are copied out of the XML as strings, so the document can be freed
  // before they are used. Success means that a device type was found; a document that parses but
  // names no device still returns 0.
  Description = DownloadFile(Location);
  if (Description.empty() || ToLower(Description).find("invalid request") != std::string::npos) return 0;
  xmlDoc* doc = ParseXML(Description);
  if (!doc) return 0;
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root && Name(root) == "root") ParseDeviceListNode(root);
  xmlFreeDoc(doc);
  if (!DeviceType.empty()) DeviceVersion = std::to_string(TextToInt(LastPiece(DeviceType)));
  return DeviceType.empty() ? 0 : 1;
}

// Walks a device and the devices nested in it. Only the device read with own set fills this
// object's fields; nested ones are read with own false and add just their services. Without that,
// a nested device would overwrite the root's name and type, while a router's connection service,
// which usually sits several levels down, still has to end up in Services.
void TUPNPDevice::ReadDevice(xmlNode* device, bool own) {
  struct FieldName {
    const char* name;
    std::string TUPNPDevice::*field;
  };
  static const FieldName names[] = {
      {"devicetype", &TUPNPDevice::DeviceType},       {"friendlyname", &TUPNPDevice::FriendlyName},
      {"manufacturer", &TUPNPDevice::Manufacturer},   {"manufacturerurl", &TUPNPDevice::ManufacturerURL},
      {"modeldescription", &TUPNPDevice::ModelDescription}, {"modelname", &TUPNPDevice::ModelName},
      {"modelnumber", &TUPNPDevice::ModelNumber},     {"modelurl", &TUPNPDevice::ModelURL},
      {"serialnumber", &TUPNPDevice::SerialNumber},   {"udn", &TUPNPDevice::UDN},
      {"upc", &TUPNPDevice::UPC},                     {"presentationurl", &TUPNPDevice::PresentationURL},
  };
  for (xmlNode* c = device->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    std::string n = Name(c);
    if (n == "servicelist") {
      ParseServiceListNode(c);
    } else if (n == "devicelist") {
      for (xmlNode* d = c->children; d; d = d->next)
        if (d->type == XML_ELEMENT_NODE && Name(d) == "device") ReadDevice(d, false);
    } else if (own) {
      // The table's keys are in lower case because Name returns lower case; a key with a capital
      // would never match.
      for (const FieldName& f : names)
        if (n == f.name) this->*(f.field) = Text(c);
    }
  }
}

int TUPNPDevice::ParseDeviceListNode(xmlNode* node) {
  if (!node) return 0;
  // Only the first device may fill the fields, and only while no type is known yet. Later devices
  // in the list just add services.
  bool first = DeviceType.empty();
  for (xmlNode* c = node->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    std::string n = Name(c);
    if (n == "urlbase") {
      URLBase = Text(c);
    } else if (n == "device") {
      ReadDevice(c, first);
      first = false;
    } else if (n == "devicelist") {
      ParseDeviceListNode(c);
    }
  }
  // Comes after the loop so that an address given in the description wins over the one derived
  // from Location.
  if (URLBase.empty()) URLBase = LocationBase(Location);
  return 1;
}

int TUPNPDevice::ParseServiceListNode(xmlNode* node) {
  if (!node) return 0;
  for (xmlNode* c = node->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || Name(c) != "service") continue;
    std::string type = Text(Child(c, "servicetype"));
    UPNPServiceRef s;
    // The prefixes leave out the version, so versions 1 and 2 of a service get the same class. The
    // class decides which calls are available; an unknown type still becomes a plain
    // TUPNPDeviceService.
    if (type.starts_with("urn:schemas-upnp-org:service:WANCommonInterfaceConfig"))
      s = std::make_shared<TUPNPWANCommonInterfaceConfig>();
    else if (type.starts_with("urn:schemas-upnp-org:service:Layer3Forwarding"))
      s = std::make_shared<TUPNPLayer3Forwarding>();
    else if (type.starts_with("urn:schemas-upnp-org:service:WANIPConnection"))
      s = std::make_shared<TUPNPWanIPConnection>();
    else
      s = std::make_shared<TUPNPDeviceService>();
    s->ServiceType = type;
    s->ServiceID = Text(Child(c, "serviceid"));
    s->ControlURL = Text(Child(c, "controlurl"));
    s->EventSubURL = Text(Child(c, "eventsuburl"));
    s->SCPDURL = Text(Child(c, "scpdurl"));
    s->Version = LastPiece(type);
    // shared_from_this requires that a shared_ptr already owns the device, as Discover arranges.
    // The link back has to be locked before use and does not keep the device alive, so the device
    // and its services do not hold each other in memory.
    s->Device = std::static_pointer_cast<TUPNPDevice>(shared_from_this());
    Services.push_back(s);
  }
  return 1;
}

// Matches by prefix and ignores case, so a type without its version finds any version. The first
// match in document order is returned.
UPNPServiceRef TUPNPDevice::GetServiceByType(const std::string& type) {
  std::string want = ToLower(type);
  for (const UPNPServiceRef& s : Services)
    if (ToLower(s->ServiceType).starts_with(want)) return s;
  return nullptr;
}

// ---- Services ----

std::string TUPNPDeviceService::ControlAddress() const {
  if (ToLower(ControlURL).starts_with("http://")) return ControlURL;
  UPNPDeviceRef dev = Device.lock();
  std::string base = dev ? dev->URLBase : "";
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + (ControlURL.starts_with("/") ? "" : "/") + ControlURL;
}

// The arguments go into the body unchanged, so they have to be built with Arg, which escapes the
// values.
SOAPResponseRef TUPNPDeviceService::InvokeSOAPAction(const std::string& action, const std::string& arguments) {
  std::string body = "<?xml version=\"1.0\"?>\r\n"
                     "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                     "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
                     "\t<s:Body>\r\n"
                     "\t\t<m:" + action + " xmlns:m=\"" + EscapeXML(ServiceType) + "\">\r\n" +
                     arguments +
                     "\t\t</m:" + action + ">\r\n"
                     "\t</s:Body>\r\n"
                     "</s:Envelope>\r\n";
  std::vector<std::string> headers = {"SOAPACTION:\"" + ServiceType + "#" + action + "\"",
                                      "CONTENT-TYPE: text/xml; charset=\"utf=8\""};
  std::string reply = DownloadFilePOST(ControlAddress(), headers, body, "200 OK");
  if (reply.empty() || ToLower(reply).find("invalid request") != std::string::npos) return nullptr;
  xmlDoc* doc = ParseXML(reply);
  if (!doc) return nullptr;
  xmlNode* root = xmlDocGetRootElement(doc);
  // The result has to sit at envelope, body, then the action's name plus "Response". A SOAP fault
  // has another element in the body, so it ends as null like a failed download.
  xmlNode* element = root && Name(root) == "envelope" ? Child(Child(root, "body"), ToLower(action) + "response") : nullptr;
  if (!element) {
    xmlFreeDoc(doc);
    return nullptr;
  }
  // From here the response owns doc; on the path above it has to be freed by hand.
  return std::make_shared<TSOAPResponse>(doc, element);
}

std::string TUPNPDeviceService::GetSOAPResult(const SOAPResponseRef& response, const std::string& name) {
  // Gives "" both for a null response and for a missing element, so a caller cannot tell the two
  // apart from the text.
  if (!response) return "";
  return Text(Child(response->Element, ToLower(name)));
}

std::string TUPNPWanIPConnection::GetExternalIPAddress() {
  SOAPResponseRef r = InvokeSOAPAction("GetExternalIPAddress", "");
  return r ? GetSOAPResult(r, "NewExternalIPAddress") : "";
}

std::string TUPNPWanIPConnection::GetInternalIPAddress() { return ""; }

int TUPNPWanIPConnection::AddPortMapping(const std::string& remoteHost, int externalPort, const std::string& protocol,
                                         int internalPort, const std::string& internalClient, int enabled,
                                         const std::string& description, int leaseDuration) {
  // UPnP expects the arguments in the order the service declares them, so keep this sequence.
  std::string args = Arg("NewRemoteHost", remoteHost) + Arg("NewExternalPort", std::to_string(externalPort)) +
                     Arg("NewProtocol", protocol) + Arg("NewInternalPort", std::to_string(internalPort)) +
                     Arg("NewInternalClient", internalClient) + Arg("NewEnabled", std::to_string(enabled)) +
                     Arg("NewPortMappingDescription", description) + Arg("NewLeaseDuration", std::to_string(leaseDuration));
  return InvokeSOAPAction("AddPortMapping", args) ? 1 : 0;
}

// Remote host, external port and protocol together identify a mapping, so pass the same three that
// were given to AddPortMapping.
int TUPNPWanIPConnection::DeletePortMapping(const std::string& remoteHost, int externalPort, const std::string& protocol) {
  std::string args =
      Arg("NewRemoteHost", remoteHost) + Arg("NewExternalPort", std::to_string(externalPort)) + Arg("NewProtocol", protocol);
  return InvokeSOAPAction("DeletePortMapping", args) ? 1 : 0;
}

// Asks for index 0, 1, 2 and so on, one request each, until there is no valid response. That is
// how the end of the table shows, but a failed request looks the same, so the list can be shorter
// than the router's.
std::vector<UPNPPortMapRef> TUPNPWanIPConnection::ListPortMappings() {
  std::vector<UPNPPortMapRef> list;
  for (int i = 0; i < MAX_PORT_MAPPINGS; ++i) {
    SOAPResponseRef r = InvokeSOAPAction("GetGenericPortMappingEntry", Arg("NewPortMappingIndex", std::to_string(i)));
    if (!r) break;
    auto m = std::make_shared<TUPNPPortMap>();
    m->NewRemoteHost = GetSOAPResult(r, "NewRemoteHost");
    m->NewExternalPort = TextToInt(GetSOAPResult(r, "NewExternalPort"));
    m->NewProtocol = GetSOAPResult(r, "NewProtocol");
    m->NewInternalPort = TextToInt(GetSOAPResult(r, "NewInternalPort"));
    m->NewInternalClient = GetSOAPResult(r, "NewInternalClient");
    m->NewEnabled = TextToInt(GetSOAPResult(r, "NewEnabled"));
    m->NewPortMappingDescription = GetSOAPResult(r, "NewPortMappingDescription");
    m->NewLeaseDuration = TextToInt(GetSOAPResult(r, "NewLeaseDuration"));
    list.push_back(m);
  }
  return list;
}

// ---- Discovery ----

std::vector<UPNPDeviceRef>& TUPNP::Devices() {
  static std::vector<UPNPDeviceRef> devices;
  return devices;
}

UPNPDeviceRef TUPNP::GetDeviceByType(const std::string& type) {
  std::string want = ToLower(type);
  for (const UPNPDeviceRef& d : Devices())
    if (ToLower(d->DeviceType).starts_with(want)) return d;
  return nullptr;
}

std::string TUPNP::ReplyLocation(std::string_view reply) {
  // Text after a zero byte is ignored; without one, find returns npos and the whole reply is kept.
  reply = reply.substr(0, reply.find('\0'));
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= reply.size()) {
    size_t lf = reply.find('\n', pos);
    lines.push_back(Trim(reply.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos)));
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  if (lines.empty() || lines[0].find("200 OK") == std::string::npos) return "";
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t colon = lines[i].find(':');
    if (colon == std::string::npos) continue;
    if (ToLower(Trim(lines[i].substr(0, colon))) == "location") return Trim(lines[i].substr(colon + 1));
  }
  return "";
}

int TUPNP::Discover(const std::string& address, int port, int replyTimeout) {
  std::vector<UPNPDeviceRef>& devices = Devices();
  // Each search starts from an empty list. Devices that callers still hold through their own
  // references stay valid.
  devices.clear();
  DatagramSocketRef sock = TDatagramSocket::Open();
  if (sock) {
    sock->EnableBroadcast();
    // Datagrams can get lost, so the request goes out several times with a short pause. A device
    // may therefore answer more than once, which the check for known locations below absorbs.
    for (int i = 0; i < DISCOVER_PACKET_COUNT; ++i) {
      if (i) Delay(50);
      sock->SendTo(address, port, DISCOVER_REQUEST, int(std::strlen(DISCOVER_REQUEST)));
    }
    using clock = std::chrono::steady_clock;
    auto lastNew = clock::now();
    std::vector<char> buf(DISCOVER_BUFFER + 1);
    for (;;) {
      // The wait is counted from the last new device, not from the start: with a timeout of 3000
      // ms and a new device at 2000 ms, the search runs until 5000 ms. Repeated or rejected
      // replies do not extend it, so they cannot keep the loop going.
      int left = replyTimeout - int(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - lastNew).count());
      if (left <= 0) break;
      std::string from;
      int n = sock->ReceiveFrom(buf.data(), DISCOVER_BUFFER, left, &from);
      if (n < 0) break;
      // Nothing was received; the loop goes back to check the remaining time.
      if (n == 0) continue;
      std::string location = ReplyLocation(std::string_view(buf.data(), size_t(n)));
      // The description must come from the device that answered.
      if (location.empty() || LocationHost(location) != from) continue;
      bool known = false;
      for (const UPNPDeviceRef& d : devices) known = known || ToLower(d->Location) == ToLower(location);
      if (known) continue;
      auto d = std::make_shared<TUPNPDevice>();
      d->Location = location;
      devices.push_back(d);
      lastNew = clock::now();
    }
    sock->Close();
  }
  // The descriptions are fetched only after the socket is closed, so slow downloads do not use up
  // the time for replies. A device whose description fails stays in the list and in the returned
  // count, with an empty DeviceType.
  for (const UPNPDeviceRef& d : devices) {
    Log(" -- Found device at location: " + d->Location, 3);
    if (!d->ParseDescription()) {
      Log(" --- Unable to download/parse device description.", 3);
    } else {
      Log(" --- Device Type:" + d->DeviceType, 3);
      Log(" --- Device Name:" + d->FriendlyName, 3);
    }
  }
  if (devices.empty())
    Log(" - Discovered no UPNP devices.", 3);
  else
    Log(" - Discovered " + std::to_string(devices.size()) + " UPNP devices.", 3);
  return int(devices.size());
}
