// The process-wide pool behind OVStr and pooled details. Nothing in it is ever freed: the log
// only grows, a command process ends soon, and a long-lived panel keeps every record it has read
// anyway. One lock guards it, so that records may be made on any thread.
#include <cstdlib>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/event.h"
#include "store/text_pool.h"

namespace {

constexpr std::size_t kChunkSize = 1 << 20;
constexpr std::size_t kDetailsPerChunk = 4096;

// Details are compared by their texts: equal texts may sit at different addresses (an adopted
// cache block beside the pool's own copies).
std::size_t hashOf(const std::optional<OVStr>& text) {
  return text ? std::hash<std::string_view>()(text->view()) : 0x9e3779b9;
}

struct DetailHash {
  std::size_t operator()(const OVEventDetail* d) const {
    std::size_t h = std::hash<int64_t>()(d->days) + d->firstDueAtIsJSON * 2 + d->sourceIsJSON;
    for (const std::optional<OVStr>* text : {&d->firstDueAt, &d->targetEventID, &d->source,
                                             &d->reason, &d->category, &d->day, &d->label}) {
      h = h * 31 + hashOf(*text);
    }
    return h;
  }
};

struct DetailEqual {
  bool operator()(const OVEventDetail* a, const OVEventDetail* b) const {
    return a->days == b->days && a->firstDueAt == b->firstDueAt &&
           a->targetEventID == b->targetEventID && a->source == b->source &&
           a->reason == b->reason && a->category == b->category && a->day == b->day &&
           a->label == b->label && a->firstDueAtIsJSON == b->firstDueAtIsJSON &&
           a->sourceIsJSON == b->sourceIsJSON;
  }
};

struct Pool {
  std::mutex lock;
  std::vector<std::unique_ptr<char[]>> chunks;
  char* next = nullptr;
  std::size_t left = 0;
  std::unordered_set<std::string_view> interned;
  std::vector<std::unique_ptr<OVEventDetail[]>> detailChunks;
  std::size_t detailsLeft = 0;
  // Most details repeat (an interval with its source, a category, a day's claim): each is kept
  // once.
  std::unordered_set<const OVEventDetail*, DetailHash, DetailEqual> details;

  // Lays out `text` as OVStr reads it: a 4-aligned 32-bit length, the bytes, a NUL.
  const char* copy(std::string_view text) {
    const std::size_t need = (sizeof(uint32_t) + text.size() + 1 + 3) & ~std::size_t{3};
    if (need > left) {
      const std::size_t size = need > kChunkSize / 4 ? need : kChunkSize;
      chunks.emplace_back(new char[size]);
      next = chunks.back().get();
      left = size;
    }
    const auto length = static_cast<uint32_t>(text.size());
    std::memcpy(next, &length, sizeof length);
    char* chars = next + sizeof length;
    if (!text.empty()) std::memcpy(chars, text.data(), text.size());
    chars[text.size()] = '\0';
    next += need;
    left -= need;
    return chars;
  }
};

Pool& pool() {
  static Pool* instance = new Pool();  // never destroyed: texts may be used until the very end
  return *instance;
}

}  // namespace

const char* OVStr::emptyChars() {
  alignas(4) static const char empty[8] = {};
  return empty + sizeof(uint32_t);
}

OVStr::OVStr(std::string_view text) : chars_(emptyChars()) {
  if (text.empty()) return;
  Pool& p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  auto found = p.interned.find(text);
  if (found != p.interned.end()) {
    chars_ = found->data();
    return;
  }
  chars_ = p.copy(text);
  p.interned.insert(std::string_view(chars_, text.size()));
}

OVStr OVStr::unique(std::string_view text) {
  if (text.empty()) return OVStr();
  Pool& p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  return OVStr(p.copy(text), 0);
}

OVStr OVInternAdopted(const char* chars) {
  OVStr adopted = OVStr::adopt(chars);
  if (adopted.empty()) return OVStr();
  Pool& p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  auto [found, inserted] = p.interned.insert(adopted.view());
  return inserted ? adopted : OVStr::adopt(found->data());
}

void OVKeepForever(std::unique_ptr<char[]> block) {
  Pool& p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  p.chunks.push_back(std::move(block));
}

std::shared_ptr<const OVEventDetail> OVPooledDetail(const OVEventDetail& detail) {
  Pool& p = pool();
  const OVEventDetail* slot;
  {
    std::lock_guard<std::mutex> guard(p.lock);
    auto found = p.details.find(&detail);
    if (found != p.details.end()) {
      slot = *found;
    } else {
      if (p.detailsLeft == 0) {
        p.detailChunks.emplace_back(new OVEventDetail[kDetailsPerChunk]);
        p.detailsLeft = kDetailsPerChunk;
      }
      OVEventDetail* fresh = &p.detailChunks.back()[kDetailsPerChunk - p.detailsLeft--];
      *fresh = detail;
      p.details.insert(fresh);
      slot = fresh;
    }
  }
  // Aliasing an empty owner: a plain pointer in shared_ptr's clothes, with no count to keep.
  return std::shared_ptr<const OVEventDetail>(std::shared_ptr<void>(), slot);
}

void to_json(nlohmann::json& json, const OVStr& text) {
  json = text.str();
}

nlohmann::json OVDetailValue(const OVStr& kept, bool isJSON) {
  if (!isJSON) return kept.str();
  // Written by the event parser from a document it accepted, so it parses; should it not (a
  // damaged cache), the value reads as null, which no reader takes for a time.
  nlohmann::json value = nlohmann::json::parse(kept.view(), nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? nlohmann::json() : value;
}
