#pragma once

#include <string>

#include "store/event.h"

// The discovery event a scan would have written for a project, so that a fuzz target reads
// the fold's state for every project its input names.
inline OVEvent OVFuzzDiscoveryOf(const std::string& projectID) {
  OVEvent discovered;
  discovered.eventID = "e-" + projectID;
  discovered.eventType = "project_discovered";
  discovered.timestamp = "2024-04-01T00:00:00.000Z";
  discovered.projectID = projectID;
  return discovered;
}
