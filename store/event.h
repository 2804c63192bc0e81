#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One event of the shared log, as readers see it. The log reader keeps only the members that
// some reader uses, each read as its expected type (a member of the wrong type is absent), so
// that reading a log of many thousand files stays close to the cost of reading the files.
struct OVEventDetail {
  std::optional<std::string> firstDueAt;     // project_discovered
  std::optional<std::string> targetEventID;  // review_undone
  int64_t days = 0;                          // interval_changed, 0 when absent or unreadable
  std::optional<std::string> source;         // interval_changed
  std::optional<std::string> reason;         // interval_changed
  std::optional<std::string> category;       // category_confirmed
  std::optional<std::string> day;            // reminder_claimed
  std::optional<std::string> label;          // sync_probe
};

struct OVEvent {
  std::string eventID;    // never empty: files without one are not part of the log
  std::string eventType;  // empty when absent or not a text
  std::string timestamp;  // empty when absent or not a text; such records sort first
  std::string deviceID;   // empty when absent or not a text
  std::string projectID;  // empty when absent, empty or not a text
  // Present when the record had a `detail` object; shared so that records stay cheap to copy.
  std::shared_ptr<const OVEventDetail> detail;
};

using OVEventList = std::vector<OVEvent>;

// Log order: by timestamp text, then by event id, both compared by character code.
bool OVEventPrecedes(const OVEvent& a, const OVEvent& b);

// Reads one event file's bytes into a record. Returns nothing for bytes that are not a JSON
// object with a non-empty text `event_id`. `bytes` must be followed by at least
// OVEventParsePadding() readable bytes.
class OVEventParser {
 public:
  OVEventParser();
  ~OVEventParser();
  OVEventParser(const OVEventParser&) = delete;
  OVEventParser& operator=(const OVEventParser&) = delete;

  std::optional<OVEvent> parse(const char* bytes, std::size_t length);
  static std::size_t padding();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
