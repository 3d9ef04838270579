// Sends the hole punches' datagrams from the game socket (THolePunch's
// sender is ENet_SendRawPacket on TNetwork::Socket), so a punch opens the
// port the game plays on. Runs at start-up with the other installers; tests
// call it by hand.
#pragma once

void InstallPunchSender();
