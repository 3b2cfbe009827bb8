#pragma once

#include <QHostAddress>
#include <QList>
#include <QtGlobal>

// This machine's IPv4 addresses (every interface, loopback included) and the
// broadcast addresses the unpaired heartbeat sends to. Reading the interface
// list costs a round trip to the kernel, and the receive rules ask several
// times per datagram, so both come from one snapshot that the heartbeat
// renews; the first question before any heartbeat takes a snapshot.

// True when the address, four bytes in network order, is one of ours.
bool isOurAddress(const quint8 address[4]);
// The same with the address as an integer in host order.
bool isOurAddress(quint32 ipv4);

// Takes a new snapshot of the interface list.
void refreshOurAddresses();

// Broadcast addresses of every interface that is up, can broadcast and is
// not a loopback, one per address entry that has one (from the snapshot).
QList<QHostAddress> ourBroadcastAddresses();

// How many snapshots have been taken (for tests and the benchmark).
quint64 ourAddressSnapshotCount();
