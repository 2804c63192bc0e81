#pragma once

#include <string>

// The failure value of every store operation, and of the platform seams below the store. The
// program's own errors carry the application identifier as their domain and a code from the
// table of store errors (store/error.h); errors of the operating system, the JSON parser or a
// child process keep their own domain, code and message, so a seam's error is handed up as it is.
struct OVStoreError {
  std::string domain;
  int code = 0;
  std::string message;
};
