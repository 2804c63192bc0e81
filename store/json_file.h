#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "store/error.h"
#include "store/json.h"

// Writes `value` pretty-printed with sorted keys to `path`, creating missing parent folders.
// The write is atomic and durable: the bytes go to a temporary file in the same folder whose
// name does not end in ".json", are flushed to disk, and the file is renamed over the target,
// so the target holds either its former contents or the complete new file.
bool OVWriteJSON(const Json& value, const std::string& path, OVStoreError* error);

// OVWriteJSON without the flush to disk: the file is replaced atomically, but a crash may lose
// it. Only for a local copy that is checked when read (against a stamp it holds) and whose loss
// costs only the read it would have saved.
bool OVWriteJSONCopy(const Json& value, const std::string& path, OVStoreError* error);

enum class OVReplace { kAllowed, kNever };

// The one low-level writer behind OVWriteJSON and the outbox flush. With OVReplace::kNever an
// existing target is left alone and the call fails with EEXIST.
bool OVWriteFileAtomically(const std::string& bytes, const std::string& path, OVReplace replace,
                           OVStoreError* error);

// The same, with the bytes written by `write` onto the open temporary file (it returns false
// with errno set on failure), so that a large file need not be held in memory whole. With
// `durable` false the bytes are not flushed to disk before the rename: only for files that are
// checked when read and may be lost in a crash, like the record cache.
bool OVWriteFileAtomicallyWith(const std::function<bool(int fd)>& write, const std::string& path,
                               OVReplace replace, bool durable, OVStoreError* error);

// Removes from `folder` the temporaries the atomic writer leaves behind when a process dies in
// the middle of a write (".NAME.xxxxxxxx.tmp", eight lower-case hex digits) once they are older
// than an hour, so that no crash's leftovers travel to every computer with the synced folder.
// Only regular files of exactly that naming go; a link, a folder, another name or a fresh file
// (another process may still be writing it) is left alone, and nothing is followed. Each folder
// is swept at most once per process. The store calls it for the folders a command writes its
// own files to (events, snapshot, session), after the write; the writer itself deletes nothing
// but its own temporary.
void OVRemoveStaleTemporaries(const std::string& folder);

// Writes all of `size` bytes to `fd`, retrying short writes; false with errno set on failure.
bool OVWriteAll(int fd, const char* bytes, std::size_t size);

// The largest local JSON file Orvanta reads (snapshot.json, session.json, a snapshot fixture),
// and the most a query script may print. A snapshot of 10,000 projects is a few MB; the bound
// keeps a damaged or hostile file (a sparse 4 GB session.json) from costing time and memory.
inline constexpr std::size_t kOVMaxJSONFileSize = std::size_t{32} << 20;

// Reads a whole regular file of at most `maxSize` bytes. Fails with the file system's error;
// with EFBIG, without reading it, when the file is larger; with EINVAL when it is not a regular
// file (a FIFO or a device is never read, so it cannot block or run on for ever).
std::optional<std::string> OVReadFile(const std::string& path, OVStoreError* error,
                                      std::size_t maxSize = kOVMaxJSONFileSize);

// Reads and parses a JSON file of local state. An unreadable file fails with the file system's
// error; a file larger than kOVMaxJSONFileSize reads as damaged, failing with the parser's "not
// JSON" error like any other text that is not JSON. Any JSON value is returned; callers decide
// what a value other than an object means.
std::optional<Json> OVReadJSONFile(const std::string& path, OVStoreError* error);

// The last contents parsed from one file, with their value. snapshot.json is read several times
// by one step of the walk (the store operation, its answer, the face's view) and is large beside
// everything else a step reads; with a memo the same contents are parsed once. The file is still
// read and compared byte for byte every time, so what comes back is always what it holds now.
class OVParsedFileMemo {
 public:
  // The value of `bytes`, parsed only when they differ from the last ones.
  std::optional<Json> parse(const std::string& bytes, OVStoreError* error);

 private:
  std::mutex mutex_;
  std::string bytes_;  // empty until the first parse
  Json value_;
};

// OVReadJSONFile through `memo`: the same answers, failures included.
std::optional<Json> OVReadJSONFile(const std::string& path, OVStoreError* error,
                                   OVParsedFileMemo& memo);
