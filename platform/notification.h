#pragma once

#include <memory>
#include <string>

// The daily reminder on the desktop. It carries one action, "Review now" (also what a click on
// the reminder itself does), which opens the review panel on the first due project, and it
// sounds the desktop's default notification sound.

// The label of the reminder's action.
inline constexpr const char* kOVReminderActionLabel = "Review now";

// Whatever can show the reminder on this desktop right now, found before the day is claimed so
// that a reminder nobody could see claims nothing.
class OVReminderPoster {
 public:
  // nullptr when nothing could show a reminder: no session bus, a bus that does not answer
  // within a few seconds, or nothing on it that shows notifications, running or startable (a
  // notifier the bus cannot start counts as none).
  static std::unique_ptr<OVReminderPoster> find();

  ~OVReminderPoster();
  OVReminderPoster(const OVReminderPoster&) = delete;
  OVReminderPoster& operator=(const OVReminderPoster&) = delete;

  // Posts the reminder: through the tray launcher when it runs (it lives on and acts on the
  // click), else the desktop's own application notifications where it has them (it starts the
  // panel on the click), else the freedesktop notification service, whose click this process
  // must wait for (OVAwaitReminderAnswer). Each refusal falls through to the next. `identifier`
  // names the reminder where the desktop replaces notifications by name. Returns within a few
  // seconds whatever the bus does; false when nothing took the reminder.
  bool post(const std::string& title, const std::string& body, const std::string& identifier);

  struct Bus;

 private:
  explicit OVReminderPoster(std::unique_ptr<Bus> bus);
  std::unique_ptr<Bus> bus_;
};

// Waits for the user's answer to a reminder that this process posted through the freedesktop
// notification service, for at most ten minutes: on "Review now" it asks the session bus to
// open the review panel; the reminder's closing ends the wait. Returns at once when this
// process posted no such reminder. A panel that cannot be started is reported on standard error
// (the user's journal, when the timer ran the check).
void OVAwaitReminderAnswer();
