/*
 * Builds the reminder's texts from their arguments alone, so the same day always gives the same
 * identifier.
 */
#include "daily/reminder.h"

std::string OVReminderBody(uint64_t dueCount, uint64_t advisoryCount) {
  // Due projects lead the sentence; advisories become its subject only when nothing is due, as
  // with counts 0 and 3.
  if (dueCount > 0) {
    std::string body = std::to_string(dueCount) +
                       (dueCount == 1 ? " project is" : " projects are") + " ready for review";
    // "advisory" stays singular whatever the count: the wording is fixed.
    if (advisoryCount > 0) body += "; " + std::to_string(advisoryCount) + " empty-project advisory";
    return body + ".";
  }
  return std::to_string(advisoryCount) +
         (advisoryCount == 1 ? " empty project needs" : " empty projects need") + " attention.";
}

std::string OVReminderTitle(const std::string& sourceName) {
  return sourceName + " project review";
}

std::string OVReminderIdentifier(const std::string& day) {
  return "orvanta-" + day;
}
