#pragma once

#include <string_view>

// The installed-app test on its own, for callers that need nothing else of the service.
class CheckFacebookAppInstall {
 public:
  static bool checkPackageAppIsPresent(std::string_view package);
};
