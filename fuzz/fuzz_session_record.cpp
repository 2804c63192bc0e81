// session.json: parsed the way every session command reads it, its queue head resolved against
// an empty snapshot, and the record written back the way the next writer does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session/session_record.h"
#include "store/json.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OVReviewStore store;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<Json> record = OVParseJSON(text, nullptr);
  if (!record || !record->is_object()) return 0;
  Json queue = OVSessionQueue(*record);
  std::optional<std::string> head = OVSessionHead(queue);
  (void)OVTruth(*record, "active");
  (void)OVObject(*record, "skip_counts");
  (void)OVText(*record, "last_review_event_id");
  if (head) {
    Json snapshot = Json::object();
    snapshot["projects"] = Json::array({Json{{"id", *head}}});
    (void)store.itemFromStates(*head, Json::array(), snapshot, Json::object());
  }
  (*record)["queue"] = queue;
  (*record)["active"] = OVActiveForQueue(queue);
  std::string written = OVSerializeJSON(*record);
  if (!OVParseJSON(written, nullptr)) std::abort();
  return 0;
}
