#pragma once
// What the kernel lets this process do beyond an ordinary user, read from
// the texts of /proc/self/status and /proc/self/uid_map. A capability counts
// only in the initial user namespace: root in a container of its own user
// namespace holds every capability there, but the kernel's checks against
// the machine (its admin memory reserve, a file system's root reserve) ask
// for them in the initial one.

#include <string>

// Capability numbers (linux/capability.h).
constexpr int kCapSysResource = 24;
constexpr int kCapSysAdmin = 21;

// Whether the process holds `capability` (CapEff of the status text) in the
// initial user namespace, whose user-id map covers every id.
bool HoldsMachineCapability(const std::string& status, const std::string& uid_map, int capability);
// The same for this process, from its own /proc texts.
bool HoldsMachineCapability(int capability);
