// Which running processes show the walk (the terminal review, the panel), so that a view the
// user's source was switched to does not outlive the face that showed it: a face ended by
// `kill -9` or a crash never reaches its own stop.
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/process.h"
#include "session/session_lock.h"
#include "store/json_file.h"
#include "store/roots.h"
#include "store/store.h"

namespace {

std::string facesPath() {
  return OVLocalRoot() + "/faces.json";
}

// A face is its pid together with its start time: a pid the system gave to a new process since
// is not the face.
Json faceOfThisProcess() {
  const long pid = static_cast<long>(::getpid());
  return Json{{"pid", pid}, {"started", OVProcessStartTime(pid).value_or(0)}};
}

bool stillRuns(const Json& face) {
  const int64_t pid = OVInteger(face, "pid");
  const Json* started = OVMember(face, "started");
  if (started == nullptr || !started->is_number_unsigned()) return false;
  std::optional<unsigned long long> now = OVProcessStartTime(static_cast<long>(pid));
  return now && *now == started->get<unsigned long long>();
}

Json storedFaces() {
  std::optional<Json> record = OVReadJSONFile(facesPath(), nullptr);
  const Json* faces = record ? OVList(*record, "faces") : nullptr;
  return faces != nullptr ? *faces : Json::array();
}

// Writes the faces back; the file goes when none is left, so the check before every command
// stays one failed stat.
void storeFaces(const Json& faces) {
  if (faces.empty()) {
    std::error_code ignored;
    std::filesystem::remove(facesPath(), ignored);
    return;
  }
  OVWriteJSON(Json{{"faces", faces}}, facesPath(), nullptr);
}

}  // namespace

bool OVReviewStore::endWalkOfGoneFaces() {
  std::error_code ignored;
  if (!std::filesystem::exists(facesPath(), ignored)) return false;
  bool orphaned = false;
  {
    OVSessionLock lock;
    const Json faces = storedFaces();
    Json running = Json::array();
    for (const Json& face : faces) {
      if (face.is_object() && stillRuns(face)) running.push_back(face);
    }
    if (running.size() == faces.size()) return false;
    storeFaces(running);
    // Another face still shows the walk: the view stays for it.
    orphaned = running.empty();
  }
  if (orphaned) walkEnded();
  return orphaned;
}

void OVReviewStore::faceShowsWalk() {
  endWalkOfGoneFaces();
  OVSessionLock lock;
  const Json self = faceOfThisProcess();
  Json faces = Json::array();
  for (const Json& face : storedFaces()) {
    if (face.is_object() && OVInteger(face, "pid") != OVInteger(self, "pid")) faces.push_back(face);
  }
  faces.push_back(self);
  storeFaces(faces);
}

void OVReviewStore::faceStopsWalk() {
  std::error_code ignored;
  if (!std::filesystem::exists(facesPath(), ignored)) return;
  OVSessionLock lock;
  const Json self = faceOfThisProcess();
  Json faces = Json::array();
  for (const Json& face : storedFaces()) {
    if (face != self) faces.push_back(face);
  }
  storeFaces(faces);
}
