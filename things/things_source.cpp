// Things as a project source: the query scripts answer, and the show URL shows.
#include "things/things_source.h"

#include "platform/url_opener.h"
#include "things/query_runner.h"
#include "things/visible_project.h"

// Extends the message in place and leaves the error's other fields alone, so callers can still
// branch on its code.
void OVExplainThingsUnavailable(OVStoreError* error) {
  constexpr std::string_view kUnavailable = "Things automation is not available on this computer.";
  // The whole text must match, so a message that was already extended no longer qualifies and a
  // second call adds nothing.
  if (error == nullptr || error->message != kUnavailable) return;
  // Appended piece by piece: g++ 12 reports a false array-bounds overflow for the chained +.
  error->message.append(" ORVANTA_SOURCE chooses \"things\", which cannot run here: use ");
  error->message.append(kOVAcceptedSources);
  error->message.append(".");
}

std::optional<Json> OVThingsSource::readSnapshot(OVStoreError* error) {
  std::optional<Json> snapshot = OVRunJXA("scan-things", error);
  if (!snapshot) OVExplainThingsUnavailable(error);
  return snapshot;
}

// A failed script and an answer without a usable url both give nothing, but only the first goes
// through the error, so callers can tell them apart.
std::optional<std::string> OVThingsSource::shownProjectID(OVStoreError* error) {
  std::optional<Json> answer = OVRunJXA("current-things-project", error);
  if (!answer) {
    OVExplainThingsUnavailable(error);
    return std::nullopt;
  }
  std::optional<std::string> url = OVNonEmptyText(*answer, "url");
  if (!url) return std::nullopt;
  return OVProjectIDFromThingsURL(*url);
}

bool OVThingsSource::showProjectID(const std::string& projectID, OVStoreError* error) {
  // The ID is encoded first: "a&x=1" is opened as id=a%26x%3D1 and stays a single query item.
  if (OVOpenURL(OVThingsShowURL(projectID))) return true;
  OVSetAppError(error, kOVErrorOpenFailed, "Could not open the review project in Things.");
  return false;
}

std::unique_ptr<OVProjectSource> OVMakeThingsSource() {
  return std::make_unique<OVThingsSource>();
}
