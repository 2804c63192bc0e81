// One event file, as the log reader takes it from a synced folder: parsed into a record, then
// folded into project states the way every reader of the log does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "store/event.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OVEventParser parser;
  static OVReviewStore store;
  // The reader hands the parser a buffer with padding after the file's bytes.
  std::vector<char> buffer(size + OVEventParser::padding());
  std::copy(data, data + size, buffer.begin());
  std::optional<OVEvent> event = parser.parse(buffer.data(), size);
  if (!event) return 0;
  if (event->eventID.empty()) std::abort();
  OVEventList events{*event, *event};
  Json states = store.statesFromEvents(events);
  Json due = store.dueProjectsFromSnapshot(Json::object(), events);
  (void)OVSerializeJSON(states);
  (void)OVSerializeJSON(due);
  return 0;
}
