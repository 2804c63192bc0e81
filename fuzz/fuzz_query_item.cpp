// What the visible-project script prints: a JSON object whose `url` names the project Things
// shows. Read as the mark operation reads it: the object, its `url` text, then the id item.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/json.h"
#include "things/visible_project.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Raw text as the url too, so the URL reader sees bytes the JSON layer would reject.
  (void)OVProjectIDFromThingsURL(std::string(text));
  std::optional<Json> answer = OVParseJSON(text, nullptr);
  if (!answer || !answer->is_object()) return 0;
  std::optional<std::string> url = OVNonEmptyText(*answer, "url");
  if (!url) return 0;
  std::optional<std::string> id = OVProjectIDFromThingsURL(*url);
  if (id) (void)OVSerializeJSON(Json{{"project_id", *id}});
  return 0;
}
