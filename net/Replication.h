// Joins replication, world events, chat and votes to the network service.
//
// InstallReplication fills the network service's hooks (NetworkHooks())
// with the snapshot, world event, object creation, chat and vote handlers
// of this layer. The program
// runs it at start-up; tests call it after resetting the network state.
#pragma once

void InstallReplication();
