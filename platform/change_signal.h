#pragma once

// Tells every running Orvanta process of this user that the review session or a project
// setting changed. Fire and forget: with no session bus, or a bus that does not answer within
// about two seconds, nothing is posted and nothing is reported.
void OVPostChangeNotification();
