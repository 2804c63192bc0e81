#pragma once

#include "source/project_source.h"

// Taskwarrior: the snapshot comes from one `task export`, and a project is shown through the
// context "orvanta". The context that was active before the walk first changed it is kept in
// the local root (taskwarrior-context.json) and made active again when the walk ends.
class OVTaskwarriorSource final : public OVProjectSource {
 public:
  std::optional<Json> readSnapshot(OVStoreError* error) override;
  std::optional<std::string> shownProjectID(OVStoreError* error) override;
  bool showProjectID(const std::string& projectID, OVStoreError* error) override;
  void walkEnded() override;
};
