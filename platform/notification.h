#pragma once

#include <string>

// Shows a desktop notification to the user with the system's default notification sound.
// Fire and forget: the request is handed over without waiting for an answer; a refusal, a
// missing notification service or a missing session bus is neither seen nor reported, and the
// call returns within a few seconds whatever the bus does. `identifier` names the request where
// the platform can replace or withdraw a notification by name; elsewhere it is unused.
void OVPostNotification(const std::string& title, const std::string& body,
                        const std::string& identifier);

// Whether the session bus answered that nothing serves notifications: nothing on it owns the
// service's name and the bus cannot start it (a login-time run before the desktop's notifier is
// up). No bus at all, or a bus that does not answer within a few seconds, is no such answer and
// gives false, so that those cases post as before.
bool OVNotificationServiceMissing();
