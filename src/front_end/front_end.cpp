/*
 * Ties the front end's behaviour classes to the names data files use for them, so renaming one
 * here means changing those files as well.
 */
#include "front_end/front_end.h"

#include "front_end/home_script.h"
#include "front_end/settings_menu.h"
#include "front_end/sound_manager.h"
#include "front_end/toast.h"
#include "front_end/ui_gallery.h"

namespace ragbox::front_end {

void registerComponents(rb::ComponentRegistry& registry) {
  registry.add<HomeScript>("HomeScript");
  registry.add<SoundManager>("SoundManager");
  registry.add<SettingsMenu>("SettingsMenu");
  registry.add<Toast>("Toast");
  registry.add<UiGallery>("UiGallery");
}

}  // namespace ragbox::front_end
