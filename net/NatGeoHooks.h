// Plugs the NAT classification, the hole punches and the GeoIP look-up into
// the network service (NetworkHooks()) and sends punch datagrams from its
// game socket. Runs at start-up with the other service installers; tests
// call it by hand.
#pragma once

void InstallNatGeoHooks();
