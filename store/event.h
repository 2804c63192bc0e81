#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// An immutable text held for the life of the process in one shared pool, referred to by one
// pointer. A log holds the same few device ids, project ids and event types many thousand
// times: each is stored once (interned), so a record costs a few pointers rather than a few
// heap strings. Reads like a std::string: compares, converts and prints as its text.
class OVStr {
 public:
  OVStr() : chars_(emptyChars()) {}
  // Interned: equal texts share one copy.
  OVStr(std::string_view text);  // NOLINT(google-explicit-constructor): reads like a string
  OVStr(const char* text) : OVStr(std::string_view(text)) {}
  OVStr(const std::string& text) : OVStr(std::string_view(text)) {}
  // Copied into the pool without looking for an equal text: for texts that are unique anyway
  // (event ids, timestamps), where the lookup would only cost.
  static OVStr unique(std::string_view text);
  // Refers to text already laid out as the pool lays it out: a 32-bit length, 4-aligned, right
  // before `chars`, and a NUL after them. The bytes must outlive every use.
  static OVStr adopt(const char* chars) { return OVStr(chars, 0); }

  const char* data() const { return chars_; }
  const char* c_str() const { return chars_; }
  std::size_t size() const {
    uint32_t length;
    std::memcpy(&length, chars_ - sizeof length, sizeof length);
    return length;
  }
  std::size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  std::string_view view() const { return {chars_, size()}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT
  operator std::string() const { return str(); }        // NOLINT
  const char* begin() const { return chars_; }
  const char* end() const { return chars_ + size(); }
  char operator[](std::size_t i) const { return chars_[i]; }
  std::string substr(std::size_t pos, std::size_t n = std::string::npos) const {
    return std::string(view().substr(pos, n));
  }
  int compare(std::string_view other) const { return view().compare(other); }
  bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }

  friend bool operator==(const OVStr& a, const OVStr& b) {
    return a.chars_ == b.chars_ || a.view() == b.view();
  }
  friend bool operator==(const OVStr& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const OVStr& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const OVStr& a, const char* b) { return a.view() == b; }
  // Against a JSON value: equal when it is a text with the same bytes.
  template <typename J, typename = std::enable_if_t<std::is_same_v<J, nlohmann::json>>>
  friend bool operator==(const OVStr& a, const J& b) {
    return b.is_string() && b.template get_ref<const std::string&>() == a.view();
  }
  friend auto operator<=>(const OVStr& a, const OVStr& b) { return a.view() <=> b.view(); }
  friend auto operator<=>(const OVStr& a, std::string_view b) { return a.view() <=> b; }
  friend auto operator<=>(const OVStr& a, const std::string& b) {
    return a.view() <=> std::string_view(b);
  }
  friend auto operator<=>(const OVStr& a, const char* b) {
    return a.view() <=> std::string_view(b);
  }
  friend std::ostream& operator<<(std::ostream& out, const OVStr& s) { return out << s.view(); }

 private:
  OVStr(const char* chars, int) : chars_(chars) {}
  static const char* emptyChars();
  const char* chars_;
};

template <>
struct std::hash<OVStr> {
  std::size_t operator()(const OVStr& s) const noexcept {
    return std::hash<std::string_view>()(s.view());
  }
};

void to_json(nlohmann::json& json, const OVStr& text);

// One event of the shared log, as readers see it. The log reader keeps only the members that
// some reader uses, each read as its expected type (a member of the wrong type is absent), so
// that reading a log of many thousand files stays close to the cost of reading the files.
struct OVEventDetail {
  std::optional<OVStr> firstDueAt;     // project_discovered
  std::optional<OVStr> targetEventID;  // review_undone
  int64_t days = 0;                    // interval_changed, 0 when absent or unreadable
  std::optional<OVStr> source;         // interval_changed
  std::optional<OVStr> reason;         // interval_changed, review_requested
  std::optional<OVStr> category;       // category_confirmed
  std::optional<OVStr> day;            // reminder_claimed
  std::optional<OVStr> label;          // sync_probe
  // The fold copies `first_due_at` and `source` whatever their JSON value: a value other than a
  // text is kept as its compact JSON text, and these say so.
  bool firstDueAtIsJSON = false;
  bool sourceIsJSON = false;
};

// A detail member the fold copies unchanged, as the JSON value it held.
nlohmann::json OVDetailValue(const OVStr& kept, bool isJSON);

struct OVEvent {
  OVStr eventID;    // never empty: files without one are not part of the log
  OVStr eventType;  // empty when absent or not a text
  OVStr timestamp;  // empty when absent or not a text; such records sort first
  OVStr deviceID;   // empty when absent or not a text
  OVStr projectID;  // empty when absent, empty or not a text
  // Present when the record had a `detail` object; shared so that records stay cheap to copy.
  std::shared_ptr<const OVEventDetail> detail;
};

using OVEventList = std::vector<OVEvent>;

// A detail kept in the text pool for the life of the process: no reference count, no heap
// block of its own. Shared by every copy of the record.
std::shared_ptr<const OVEventDetail> OVPooledDetail(const OVEventDetail& detail);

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
