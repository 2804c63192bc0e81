/*
 * Pins the exact wording of the reminder texts, so a changed word, plural or full stop fails here.
 */
#include "daily/reminder.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

TEST(ReminderText, BodyAgreesWithItsCounts) {
  // The pairs cover both branches and both sides of each singular. Due count 11 guards against
  // judging by the last digit, and {1, 4} holds "advisory" singular beside a larger count.
  const std::tuple<uint64_t, uint64_t, const char*> cases[] = {
      {1, 0, "1 project is ready for review."},
      {3, 0, "3 projects are ready for review."},
      {2, 1, "2 projects are ready for review; 1 empty-project advisory."},
      {1, 4, "1 project is ready for review; 4 empty-project advisory."},
      {0, 1, "1 empty project needs attention."},
      {0, 3, "3 empty projects need attention."},
      {0, 2, "2 empty projects need attention."},
      {11, 21, "11 projects are ready for review; 21 empty-project advisory."},
  };
  for (const auto& [due, advisories, body] : cases) {
    EXPECT_EQ(OVReminderBody(due, advisories), body) << due << " due, " << advisories;
  }
}

TEST(ReminderText, TitleAndIdentifier) {
  EXPECT_STREQ(kOVReminderTitle, "Things project review");
  EXPECT_EQ(OVReminderIdentifier("2024-05-01"), "orvanta-2024-05-01");
}

}  // namespace
