#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "source/project_source.h"
#include "taskwarrior/task_settings.h"

// Taskwarrior: the snapshot comes from one `task export`, and a project is shown through the
// context "orvanta". The context that was active before the walk first changed it is kept in
// the local root (taskwarrior-context.json) and made active again when the walk ends or
// pauses. While the walk goes on the context stays defined and active and only its read
// filter changes, so a step writes the taskrc once. The context only filters what `task` lists: its
// write filter is the user's own context's, so a task added during the review is filed as it would
// be without Orvanta.
class OVTaskwarriorSource final : public OVProjectSource {
 public:
  std::optional<Json> readSnapshot(OVStoreError* error) override;
  std::optional<std::string> shownProjectID(OVStoreError* error) override;
  bool showProjectID(const std::string& projectID, OVStoreError* error) override;
  void walkEnded() override;
  const char* displayName() const override { return "Taskwarrior"; }
  bool showsProjectsItself() const override { return false; }
  bool canShowProjectID(const std::string& projectID) const override;

  // The to-dos of the project under review (task_todos.cpp): each change is Taskwarrior's own
  // command on the task's UUID, as the user would type it, and undone by importing the task as
  // it was before.
  bool takesTodoChanges() const override { return true; }
  std::optional<Json> readProject(const std::string& projectID, OVStoreError* error) override;
  std::optional<Json> changeTodo(const std::string& projectID, const OVTodoRequest& request,
                                 OVStoreError* error) override;
  std::optional<Json> finishTodoChange(const std::string& projectID, const Json& record,
                                       OVStoreError* error) override;
  bool undoTodoChange(const Json& record, OVStoreError* error) override;
  std::vector<std::string> dataFolders() const override;

 private:
  // What shownProjectID read, for the show that follows on this object within the same step
  // (the check before a mark and the show after it): one run of `task` fewer. Taken once.
  std::optional<OVTaskConfig> checked_;
};
