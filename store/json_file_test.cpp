#include "store/json_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/world.h"

namespace {

// A file of `size` bytes that takes no disk: a hole.
void sparseFile(const std::string& path, off_t size) {
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(::ftruncate(::fileno(file), size), 0);
  std::fclose(file);
}

}  // namespace

// Local JSON files are read only up to the bound: past it a file reads as damaged (the
// parser's "not JSON"), without being read; anything but a regular file is never read.
TEST(ReadJSONFile, BoundsWhatItReads) {
  OVTestWorld world;
  const std::string atBound = world.root + "/at-bound.json";
  const std::string pastBound = world.root + "/past-bound.json";
  const std::string huge = world.root + "/huge.json";
  const std::string fifo = world.root + "/fifo.json";
  const std::string zero = world.root + "/zero.json";
  sparseFile(atBound, static_cast<off_t>(kOVMaxJSONFileSize));
  sparseFile(pastBound, static_cast<off_t>(kOVMaxJSONFileSize) + 1);
  sparseFile(huge, off_t{4} << 30);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  world.writeFile(world.root + "/ok.json", "{\"queue\": [\"P1\"]}");

  struct Case {
    std::string path;
    std::string domain;
    int code;
    std::string messageStart;
  };
  const std::string tooLarge = "The data is not valid JSON: the file is larger than";
  const Case cases[] = {
      {atBound, "json", 3840, ""},  // read whole: NUL bytes are the parser's to refuse
      {pastBound, "json", 3840, tooLarge},
      {huge, "json", 3840, tooLarge},
      {fifo, "posix", EINVAL, "Could not read the file"},
      {zero, "posix", EINVAL, "Could not read the file"},
      {world.root + "/missing.json", "posix", ENOENT, "Could not read the file"},
  };
  for (const Case& c : cases) {
    OVStoreError error;
    EXPECT_FALSE(OVReadJSONFile(c.path, &error)) << c.path;
    EXPECT_EQ(error.domain, c.domain) << c.path;
    EXPECT_EQ(error.code, c.code) << c.path;
    EXPECT_EQ(error.message.rfind(c.messageStart, 0), 0u) << c.path << ": " << error.message;
  }
  OVStoreError error;
  std::optional<Json> value = OVReadJSONFile(world.root + "/ok.json", &error);
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["queue"][0], "P1");
}
