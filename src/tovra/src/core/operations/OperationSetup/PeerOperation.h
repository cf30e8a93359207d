// The operation of a peer link or a TovraCast session: the link made, the
// secondary serving its primary, the primary's operation set up; and the
// operation the switches give, on a peer link or not.
#pragma once

#include <string>

namespace Tovra {

class ClonePoint;

// Said when the peer link cannot be made.
inline constexpr const char* kPeerLinkNotMade = "The peer-to-peer connection could not be made";

// The TovraCast session codes, and the connection types of the peer link
// with them.
bool isSessionCode(int code);
bool isPeerLinkType(int type);

// Asks before the program is authorised in the firewall (only where a
// firewall is on and "FirewallManipulation" is set); a rule that cannot be
// added is a question, and No ends the run as a user error.
void allowNetworkAccess(const char* programPath);

// The settings of a peer operation (span split, session name); true when
// it was cancelled.
bool prepareRemoteOperation(int& connectionType, std::string& sessionName);

// Connects the peer link; the slave serves its master until the link ends
// (no point), the master gets the points of its operation.
ClonePoint* attemptRemoteOperation(int connectionType, const std::string& sessionName);

// The operation the switches give ("Tovra::TransferOption"), over the peer
// link they name ("Tovra::RemoteCommandOption") or not, set up as
// dispatchOperation does.
ClonePoint* setUpSwitchedOperation();

// No screen to show the menus on: the console says how to go on, and the
// screen's error is raised.
[[noreturn]] void refuseMenusWithoutScreen();

} // namespace Tovra
