#pragma once

#include "source/project_source.h"

// Things: the snapshot and the shown project come from the two query scripts, and a project is
// shown by opening Things' show URL.
class OVThingsSource final : public OVProjectSource {
 public:
  std::optional<Json> readSnapshot(OVStoreError* error) override;
  std::optional<std::string> shownProjectID(OVStoreError* error) override;
  bool showProjectID(const std::string& projectID, OVStoreError* error) override;
  const char* displayName() const override { return "Things"; }
};

// A query script's failure as the source reports it: the scripts' "Things automation is not
// available on this computer." (Things cannot run here) also says how to choose another
// source; every other error stays as it is.
void OVExplainThingsUnavailable(OVStoreError* error);
