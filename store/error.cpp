/*
 * Fills a caller's error from the program's own codes or from an errno value.
 */
#include "store/error.h"

#include <cstring>

void OVSetAppError(OVStoreError* error, int code, std::string message) {
  if (error == nullptr) return;
  *error = OVStoreError{kOVAppID, code, std::move(message)};
}

void OVSetPosixError(OVStoreError* error, int errnum, const std::string& what,
                     const std::string& path) {
  if (error == nullptr) return;
  std::string message = what;
  // Without a path the quoted part is dropped, leaving `what: reason`.
  if (!path.empty()) message += " \"" + path + "\"";
  message += ": ";
  message += std::strerror(errnum);
  *error = OVStoreError{"posix", errnum, std::move(message)};
}
