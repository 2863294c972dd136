/*
 * Forwards the installed-app test to MostUsedMethod, which holds the one implementation.
 */
#include "services/store_links/check_facebook_app_install.h"

#include "services/store_links/most_used_method.h"

bool CheckFacebookAppInstall::checkPackageAppIsPresent(std::string_view package) {
  return MostUsedMethod::checkPackageAppIsPresent(package);
}
