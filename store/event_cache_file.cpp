// The record cache's file. One flat block: a header (magic, format version, the table's offset,
// payload length, an XXH3 checksum of the payload) and the payload. Texts in it are laid out
// exactly as OVStr reads them (a 4-aligned 32-bit length, the bytes, a NUL), so that loading is
// one read, one checksum and a walk that points records into the block, which is then kept for
// the life of the process. Repeated texts (types, device ids, project ids, detail texts) are
// stored once in a table, and the log order (which records survive de-duplication, sorted) is
// stored after the entries, so that an unchanged log is neither de-duplicated nor sorted again.
//
// The checksum only tells a whole file from a torn one. A file that passes it may still hold
// another layout under the same version (a bug, tampering), so the walk checks every length,
// index, text and the order itself, and nothing it made leaves the walk before all checks pass.
#include "store/event_cache_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>

#include <glib.h>
#include <xxhash.h>

#include "store/json_file.h"
#include "store/text_pool.h"

namespace {

// A cache beyond this is not ours (a million records take about a tenth of it).
constexpr std::size_t kMaxCacheFileSize = std::size_t{1} << 30;

constexpr char kMagic[8] = {'O', 'V', 'R', 'E', 'C', 'O', 'R', 'D'};
constexpr uint32_t kFormatVersion = 3;
constexpr std::size_t kHeaderSize = 32;  // magic, version, table offset, payload size, checksum
constexpr uint8_t kKnownFlags = OVCacheEntry::kIsEvent | OVCacheEntry::kSettled |
                                OVCacheEntry::kNameIsID | OVCacheEntry::kHasDetail;

// Which detail members are present, in the order their table references follow.
enum DetailBits : uint32_t {
  kFirstDueAt = 1,
  kTargetEventID = 2,
  kSource = 4,
  kReason = 8,
  kCategory = 16,
  kDay = 32,
  kLabel = 64,
  kFirstDueAtIsJSON = 128,
  kSourceIsJSON = 256,
  kAllDetailBits = 511,
};

// Writes the payload straight to the open file in pieces, so that a large cache is never held
// twice in memory, and checksums it on the way. Positions are relative to the payload, which
// starts 4-aligned after the header.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {
    out_.reserve(kPiece + 4096);
    XXH3_64bits_reset(hash_.get());
  }
  void u8(uint8_t v) { out_.push_back(char(v)); }
  void pad() {
    while ((written_ + out_.size()) % 4 != 0) out_.push_back('\0');
  }
  template <typename T>
  void raw(T v) {
    out_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void text(std::string_view s) {
    pad();
    raw(uint32_t(s.size()));
    out_.append(s);
    out_.push_back('\0');
    pad();
    if (out_.size() >= kPiece) flush();
  }
  uint32_t ref(const OVStr& s) {
    if (s.empty()) return 0;
    auto [found, inserted] = table_.emplace(s.view(), uint32_t(tableOrder_.size() + 1));
    if (inserted) tableOrder_.push_back(s.view());
    return found->second;
  }
  uint64_t position() const { return written_ + out_.size(); }
  const std::vector<std::string_view>& table() const { return tableOrder_; }
  // Writes what is left; false (errno set) when any write failed.
  bool finish() {
    flush();
    return ok_;
  }
  uint64_t checksum() const { return XXH3_64bits_digest(hash_.get()); }

 private:
  static constexpr std::size_t kPiece = 1 << 20;
  void flush() {
    XXH3_64bits_update(hash_.get(), out_.data(), out_.size());
    if (ok_ && !OVWriteAll(fd_, out_.data(), out_.size())) ok_ = false;
    written_ += out_.size();
    out_.clear();
  }
  int fd_;
  bool ok_ = true;
  uint64_t written_ = 0;
  std::string out_;
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> hash_{XXH3_createState(),
                                                                 &XXH3_freeState};
  std::unordered_map<std::string_view, uint32_t> table_;
  std::vector<std::string_view> tableOrder_;
};

void putOptional(Writer& w, uint32_t& mask, uint32_t bit, const std::optional<OVStr>& value,
                 std::vector<uint32_t>& refs) {
  if (!value) return;
  mask |= bit;
  refs.push_back(w.ref(*value));
}

// Header: magic, version, table offset (in the payload), payload size, payload checksum. The
// payload: each folder with its entries, the log order, then the table of repeated texts.
bool encodeTo(int fd, const OVLogCache& cache) {
  char header[kHeaderSize] = {};
  if (!OVWriteAll(fd, header, sizeof header)) return false;
  Writer w(fd);
  for (const OVFolderCache& folder : cache.folders) {
    w.text(folder.path);
    w.raw(folder.dev);
    w.raw(folder.ino);
    w.raw(uint32_t(folder.entries.size()));
    for (std::size_t i = 0; i < folder.entries.size(); ++i) {
      const OVCacheEntry& e = folder.entries[i];
      const OVEvent& record = folder.records[i];
      w.u8(e.flags);
      w.pad();
      w.raw(e.stat);
      if (!(e.flags & OVCacheEntry::kNameIsID)) w.text(e.name);
      if (!(e.flags & OVCacheEntry::kIsEvent)) continue;
      w.text(record.eventID);
      w.text(record.timestamp);
      w.raw(w.ref(record.eventType));
      w.raw(w.ref(record.deviceID));
      w.raw(w.ref(record.projectID));
      if (!(e.flags & OVCacheEntry::kHasDetail)) continue;
      const OVEventDetail& d = *record.detail;
      uint32_t mask = 0;
      std::vector<uint32_t> refs;
      putOptional(w, mask, kFirstDueAt, d.firstDueAt, refs);
      putOptional(w, mask, kTargetEventID, d.targetEventID, refs);
      putOptional(w, mask, kSource, d.source, refs);
      putOptional(w, mask, kReason, d.reason, refs);
      putOptional(w, mask, kCategory, d.category, refs);
      putOptional(w, mask, kDay, d.day, refs);
      putOptional(w, mask, kLabel, d.label, refs);
      if (d.firstDueAtIsJSON) mask |= kFirstDueAtIsJSON;
      if (d.sourceIsJSON) mask |= kSourceIsJSON;
      w.raw(mask);
      w.raw(d.days);
      for (uint32_t r : refs) w.raw(r);
    }
  }
  w.pad();
  w.raw(uint32_t(cache.order.size()));
  for (uint32_t index : cache.order) w.raw(index);
  // Repeated texts last, once each: the loader reads them first through the offset.
  w.pad();
  const auto tableOffset = uint32_t(w.position());
  const std::vector<std::string_view> table = w.table();
  w.raw(uint32_t(table.size()));
  for (std::string_view s : table) w.text(s);
  if (!w.finish()) return false;

  const uint64_t payloadSize = w.position();
  const uint64_t checksum = w.checksum();
  std::memcpy(header, kMagic, sizeof kMagic);
  std::memcpy(header + 8, &kFormatVersion, 4);
  std::memcpy(header + 12, &tableOffset, 4);
  std::memcpy(header + 16, &payloadSize, 8);
  std::memcpy(header + 24, &checksum, 8);
  return ::pwrite(fd, header, sizeof header, 0) == ssize_t(sizeof header);
}

// Texts held by records are UTF-8 (the event parser refuses anything else) and may hold NUL
// bytes (a JSON "\u0000"); glib's check stops at a NUL, so the pieces between them are checked.
bool validText(const char* chars, std::size_t length) {
  while (length > 0) {
    const void* nul = std::memchr(chars, '\0', length);
    const std::size_t piece =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - chars) : length;
    if (piece > 0 && !g_utf8_validate_len(chars, piece, nullptr)) return false;
    if (nul == nullptr) break;
    chars += piece + 1;
    length -= piece + 1;
  }
  return true;
}

// Walks a loaded payload. Every read is bounds-checked and every text checked whole, so that a
// damaged file that slipped past the checksum is refused rather than trusted.
class Reader {
 public:
  Reader(const char* data, std::size_t size, std::size_t pos = 0)
      : data_(data), size_(size), pos_(pos) {}
  bool ok() const { return ok_; }
  std::size_t position() const { return pos_; }
  void align() { pos_ = (pos_ + 3) & ~std::size_t{3}; }
  template <typename T>
  T raw() {
    T v{};
    if (!ok_ || pos_ > size_ || sizeof v > size_ - pos_) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, data_ + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }
  uint8_t u8() { return raw<uint8_t>(); }
  OVStr text() {
    align();
    const auto length = raw<uint32_t>();
    if (!ok_ || length >= size_ - pos_ || data_[pos_ + length] != '\0' ||
        !validText(data_ + pos_, length)) {
      ok_ = false;
      return {};
    }
    const char* chars = data_ + pos_;
    pos_ += length + 1;
    align();
    return OVStr::adopt(chars);
  }
  void fail() { ok_ = false; }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t pos_;
  bool ok_ = true;
};

std::optional<OVStr> optionalRef(Reader& r, uint32_t mask, uint32_t bit,
                                 const std::vector<OVStr>& table) {
  if (!(mask & bit)) return std::nullopt;
  const auto index = r.raw<uint32_t>();
  if (index >= table.size()) {
    r.fail();
    return std::nullopt;
  }
  return table[index];
}

// One detail, at the reader's place.
OVEventDetail readDetail(Reader& r, const std::vector<OVStr>& table) {
  OVEventDetail d;
  const auto mask = r.raw<uint32_t>();
  d.days = r.raw<int64_t>();
  if ((mask & ~uint32_t{kAllDetailBits}) != 0 ||
      ((mask & kFirstDueAtIsJSON) && !(mask & kFirstDueAt)) ||
      ((mask & kSourceIsJSON) && !(mask & kSource))) {
    r.fail();
    return d;
  }
  d.firstDueAt = optionalRef(r, mask, kFirstDueAt, table);
  d.targetEventID = optionalRef(r, mask, kTargetEventID, table);
  d.source = optionalRef(r, mask, kSource, table);
  d.reason = optionalRef(r, mask, kReason, table);
  d.category = optionalRef(r, mask, kCategory, table);
  d.day = optionalRef(r, mask, kDay, table);
  d.label = optionalRef(r, mask, kLabel, table);
  d.firstDueAtIsJSON = (mask & kFirstDueAtIsJSON) != 0;
  d.sourceIsJSON = (mask & kSourceIsJSON) != 0;
  return d;
}

}  // namespace

namespace {

// What a walk of the file found. Texts in `loaded` and `table` point into the file's bytes;
// details are not made yet, only their places noted, so that nothing leaves the walk.
struct Walked {
  OVLogCache loaded;
  std::vector<OVStr> table;
  std::vector<std::pair<OVEvent*, std::size_t>> details;  // each record with its detail's place
  const char* payload = nullptr;
  uint32_t tableOffset = 0;
};

// Checks the whole file while walking it; false at the first failed check.
bool walk(const char* block, std::size_t size, Walked& out, bool verifyChecksum) {
  if (size < kHeaderSize || std::memcmp(block, kMagic, sizeof kMagic) != 0) return false;
  uint32_t version, tableOffset;
  uint64_t payloadSize, checksum;
  std::memcpy(&version, block + 8, 4);
  std::memcpy(&tableOffset, block + 12, 4);
  std::memcpy(&payloadSize, block + 16, 8);
  std::memcpy(&checksum, block + 24, 8);
  const char* payload = block + kHeaderSize;
  if (version != kFormatVersion || payloadSize != size - kHeaderSize || tableOffset > payloadSize ||
      tableOffset % 4 != 0) {
    return false;
  }
  if (verifyChecksum && XXH3_64bits(payload, payloadSize) != checksum) return false;
  out.payload = payload;
  out.tableOffset = tableOffset;

  Reader tableReader(payload + tableOffset, payloadSize - tableOffset);
  std::vector<OVStr>& table = out.table;
  table.assign(1, OVStr());
  const auto tableCount = tableReader.raw<uint32_t>();
  if (tableCount > payloadSize / 8) return false;
  table.reserve(tableCount + 1);
  for (uint32_t i = 0; i < tableCount && tableReader.ok(); ++i) table.push_back(tableReader.text());
  // Each part ends exactly where the next begins: a count cut short would drop records unseen.
  if (!tableReader.ok() || tableReader.position() != payloadSize - tableOffset) return false;
  Reader r(payload, tableOffset);
  OVLogCache& loaded = out.loaded;
  for (OVFolderCache& folder : loaded.folders) {
    folder.path = r.text().str();
    folder.dev = r.raw<uint64_t>();
    folder.ino = r.raw<uint64_t>();
    const auto count = r.raw<uint32_t>();
    if (!r.ok() || count > payloadSize / 8) return false;
    folder.entries.resize(count);
    folder.records.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      OVCacheEntry& e = folder.entries[i];
      OVEvent& record = folder.records[i];
      e.flags = r.u8();
      const bool isEvent = e.flags & OVCacheEntry::kIsEvent;
      // A non-event has no id to name it by, nor a detail.
      if ((e.flags & ~kKnownFlags) != 0 ||
          (!isEvent && (e.flags & (OVCacheEntry::kNameIsID | OVCacheEntry::kHasDetail)))) {
        return false;
      }
      r.align();
      e.stat = r.raw<uint64_t>();
      if (!(e.flags & OVCacheEntry::kNameIsID)) e.name = r.text();
      if (isEvent) {
        record.eventID = r.text();
        record.timestamp = r.text();
        const auto type = r.raw<uint32_t>(), device = r.raw<uint32_t>(),
                   project = r.raw<uint32_t>();
        if (!r.ok() || type >= table.size() || device >= table.size() || project >= table.size() ||
            record.eventID.empty()) {
          return false;
        }
        record.eventType = table[type];
        record.deviceID = table[device];
        record.projectID = table[project];
        if (e.flags & OVCacheEntry::kNameIsID) e.name = record.eventID;
        if (e.flags & OVCacheEntry::kHasDetail) {
          out.details.emplace_back(&record, r.position());
          readDetail(r, table);
        }
      }
      if (!r.ok()) return false;
    }
  }
  r.align();
  const auto orderCount = r.raw<uint32_t>();
  const std::size_t total = loaded.folders[0].entries.size() + loaded.folders[1].entries.size();
  if (!r.ok() || orderCount > total) return false;
  loaded.order.resize(orderCount);
  const OVEvent* previous = nullptr;
  for (uint32_t& index : loaded.order) {
    index = r.raw<uint32_t>();
    if (!r.ok() || index >= total || !(loaded.entryAt(index).flags & OVCacheEntry::kIsEvent)) {
      return false;
    }
    // The order is strictly ascending, as sorting gives it: no record twice, none out of place.
    const OVEvent& current = loaded.recordAt(index);
    if (previous != nullptr && !OVEventPrecedes(*previous, current)) return false;
    previous = &current;
  }
  r.align();
  return r.position() == tableOffset;
}

// The detail at a place the walk noted (already checked there).
OVEventDetail detailAt(const Walked& walked, std::size_t at) {
  Reader again(walked.payload, walked.tableOffset, at);
  return readDetail(again, walked.table);
}

}  // namespace

bool OVDecodeEventCache(std::unique_ptr<char[]> block, std::size_t size, OVLogCache& cache) {
  Walked walked;
  if (!walk(block.get(), size, walked, /*verifyChecksum=*/true)) return false;
  // Only now, with the whole file sound, does anything of it join the pool and live on.
  for (auto& [record, at] : walked.details) record->detail = OVPooledDetail(detailAt(walked, at));
  for (std::size_t i = 1; i < walked.table.size(); ++i) {
    OVStr canonical = OVInternAdopted(walked.table[i].data());
    (void)canonical;  // later interning of equal texts finds these
  }
  OVKeepForever(std::move(block));
  OVLogCache& loaded = walked.loaded;
  bool same = true;
  for (int f = 0; f < 2; ++f) {
    if (loaded.folders[f].path != cache.folders[f].path) {
      same = false;  // another log's cache
      continue;
    }
    cache.folders[f].dev = loaded.folders[f].dev;
    cache.folders[f].ino = loaded.folders[f].ino;
    cache.folders[f].entries = std::move(loaded.folders[f].entries);
    cache.folders[f].records = std::move(loaded.folders[f].records);
  }
  if (same) {
    cache.order = std::move(loaded.order);
    cache.orderKnown = true;
  }
  return true;
}

bool OVWalkEventCache(const char* bytes, std::size_t size, OVLogCache& into, bool verifyChecksum) {
  Walked walked;
  if (!walk(bytes, size, walked, verifyChecksum)) return false;
  for (auto& [record, at] : walked.details) {
    record->detail = std::make_shared<const OVEventDetail>(detailAt(walked, at));
  }
  into = std::move(walked.loaded);
  into.orderKnown = true;
  return true;
}

void OVLoadEventCache(const std::string& path, OVLogCache& cache) {
  // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO put in its place is not followed or waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) < kHeaderSize ||
      static_cast<std::size_t>(info.st_size) > kMaxCacheFileSize) {
    ::close(fd);
    return;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  std::unique_ptr<char[]> block(new char[size]);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, block.get() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != size) return;
  OVDecodeEventCache(std::move(block), size, cache);
}

void OVSaveEventCache(const std::string& path, const OVLogCache& cache) {
  // A read-only local root, a folder in the way, a full disk: the cache is only an accelerator.
  // Nor is it flushed to disk: one lost or torn in a crash fails its checksum and is rebuilt.
  OVWriteFileAtomicallyWith([&cache](int fd) { return encodeTo(fd, cache); }, path,
                            OVReplace::kAllowed, /*durable=*/false, nullptr);
}
