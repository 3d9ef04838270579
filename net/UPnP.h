// UPnP Internet Gateway Device client: SSDP discovery, device
// descriptions and the WANIPConnection service's SOAP actions.
//
//   TUPNP::Discover();
//   if (auto dev = TUPNP::GetDeviceByType("urn:schemas-upnp-org:device:InternetGatewayDevice"))
//     if (auto ip = std::dynamic_pointer_cast<TUPNPWanIPConnection>(
//             dev->GetServiceByType("urn:schemas-upnp-org:service:WANIPConnection")))
//       ip->AddPortMapping("", 12345, "UDP", 12345, "192.168.1.20", 1, "Rotfall", 0);
//
// Nothing in the game starts it (hosting uses NAT classification and hole
// punching). Descriptions and replies are parsed with libxml2 without
// network access; a discovery reply is taken only when its location is on
// the address that sent it, so a stranger on the network cannot send the
// client to fetch from a third host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Object.h"

struct _xmlNode;
struct _xmlDoc;

constexpr const char* UPNP_HOST_ADDRESS = "239.255.255.250";
constexpr int UPNP_HOST_PORT = 1900;
constexpr int BROADCAST_PORT = 1900;
constexpr int DISCOVER_PACKET_COUNT = 5;
constexpr int REPLY_TIMEOUT = 5000;
// The SSDP search datagram, 100 bytes.
extern const char* const DISCOVER_REQUEST;

class TUPNPDeviceService;
using UPNPServiceRef = std::shared_ptr<TUPNPDeviceService>;

class TUPNPDevice : public TObject {
  RF_CLASS(TUPNPDevice, TObject)
 public:
  // Downloads Location and reads it; 1 when it named a device type.
  virtual int ParseDescription();
  // Reads "urlbase", "device" (with its "servicelist" and "devicelist")
  // under node. The first device's fields are the device's own; embedded
  // devices add their services.
  virtual int ParseDeviceListNode(_xmlNode* node);
  virtual int ParseServiceListNode(_xmlNode* node);
  // The first service whose type begins with type (any case); null when none.
  virtual UPNPServiceRef GetServiceByType(const std::string& type);

  std::string Location, Description, DeviceVersion, URLBase, DeviceType, FriendlyName, Manufacturer, ManufacturerURL,
      ModelDescription, ModelName, ModelNumber, ModelURL, SerialNumber, UDN, UPC, PresentationURL;
  std::vector<UPNPServiceRef> Services;

 private:
  void ReadDevice(_xmlNode* device, bool own);
};
using UPNPDeviceRef = std::shared_ptr<TUPNPDevice>;

// A SOAP reply kept alive with its document; Element is the action's
// response element.
class TSOAPResponse {
 public:
  TSOAPResponse(_xmlDoc* doc, _xmlNode* element) : Doc(doc), Element(element) {}
  ~TSOAPResponse();
  TSOAPResponse(const TSOAPResponse&) = delete;
  TSOAPResponse& operator=(const TSOAPResponse&) = delete;
  _xmlDoc* Doc;
  _xmlNode* Element;
};
using SOAPResponseRef = std::shared_ptr<TSOAPResponse>;

class TUPNPDeviceService : public TObject {
  RF_CLASS(TUPNPDeviceService, TObject)
 public:
  // POSTs the action with its arguments (each "<name>value</name>" + CR LF)
  // to the control URL; the response element, or null on any failure.
  virtual SOAPResponseRef InvokeSOAPAction(const std::string& action, const std::string& arguments);
  // The text of the response's child of that name ("" when none).
  virtual std::string GetSOAPResult(const SOAPResponseRef& response, const std::string& name);
  // The control URL made absolute on the device's URLBase.
  std::string ControlAddress() const;

  std::weak_ptr<TUPNPDevice> Device;
  std::string ServiceType, ServiceID, ControlURL, EventSubURL, SCPDURL, Version;
};

class TUPNPWANCommonInterfaceConfig : public TUPNPDeviceService {
  RF_CLASS(TUPNPWANCommonInterfaceConfig, TUPNPDeviceService)
};

class TUPNPLayer3Forwarding : public TUPNPDeviceService {
  RF_CLASS(TUPNPLayer3Forwarding, TUPNPDeviceService)
};

class TUPNPPortMap : public TObject {
  RF_CLASS(TUPNPPortMap, TObject)
 public:
  std::string NewRemoteHost;
  int32_t NewExternalPort = 0;
  std::string NewProtocol;
  int32_t NewInternalPort = 0;
  std::string NewInternalClient;
  int32_t NewEnabled = 0;
  std::string NewPortMappingDescription;
  int32_t NewLeaseDuration = 0;
};
using UPNPPortMapRef = std::shared_ptr<TUPNPPortMap>;

class TUPNPWanIPConnection : public TUPNPDeviceService {
  RF_CLASS(TUPNPWanIPConnection, TUPNPDeviceService)
 public:
  // "" on failure.
  virtual std::string GetExternalIPAddress();
  // Always "" (the gateway has no such action).
  virtual std::string GetInternalIPAddress();
  // 1 when the gateway answered with a response element.
  virtual int AddPortMapping(const std::string& remoteHost, int externalPort, const std::string& protocol, int internalPort,
                             const std::string& internalClient, int enabled, const std::string& description,
                             int leaseDuration);
  virtual int DeletePortMapping(const std::string& remoteHost, int externalPort, const std::string& protocol);
  // Entries 0, 1, 2, ... until the first failed request (at most 1024).
  virtual std::vector<UPNPPortMapRef> ListPortMappings();
};

class TUPNP {
 public:
  // Sends the search to address:port (the SSDP group by default) and takes
  // replies until none brings a new device for replyTimeout ms, then reads
  // each device's description. Returns the number of devices.
  static int Discover(const std::string& address = UPNP_HOST_ADDRESS, int port = UPNP_HOST_PORT,
                      int replyTimeout = REPLY_TIMEOUT);
  // The first device whose type begins with type (any case); null when none.
  static UPNPDeviceRef GetDeviceByType(const std::string& type);
  // The devices of the last discovery.
  static std::vector<UPNPDeviceRef>& Devices();
  // The location a discovery reply names ("" when it names none or is not a 200 reply).
  static std::string ReplyLocation(std::string_view reply);
};
