#include "base/Privilege.h"

#include <cstdio>
#include <cstdlib>

#include "base/FileText.h"

namespace {

// The initial namespace maps ids 0 to 2^32 - 2 onto themselves; a child
// namespace maps fewer, or onto others.
bool InitialUserNamespace(const std::string& uid_map) {
  unsigned long long inside = 1, outside = 1, count = 0;
  return std::sscanf(uid_map.c_str(), "%llu %llu %llu", &inside, &outside, &count) == 3 && inside == 0 &&
         outside == 0 && count == 4294967295ULL;
}

// The effective capabilities, a hexadecimal mask on the line "CapEff:";
// none where the text has no such line.
unsigned long long EffectiveCapabilities(const std::string& status) {
  const char* caps = ProcLineValue(status.c_str(), "CapEff");
  return caps == nullptr ? 0 : std::strtoull(caps, nullptr, 16);
}

}  // namespace

bool HoldsMachineCapability(const std::string& status, const std::string& uid_map, int capability) {
  return (EffectiveCapabilities(status) >> capability & 1ULL) != 0 && InitialUserNamespace(uid_map);
}

bool HoldsMachineCapability(int capability) {
  return HoldsMachineCapability(FileText("/proc/self/status"), FileText("/proc/self/uid_map"), capability);
}
