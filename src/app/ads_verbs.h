#pragma once

#include "app/script.h"

namespace ragbox::app {

// The script verb "ad", which reaches the ad network stand-in:
//   ad tap NAME       taps an advert's control on screen: ad.close, ad.open, ad.banner.bottom,
//                     ad.banner.top (a step fails when the control is not on screen)
//   ad viewer ACTION  what the simulated viewer does with later full-screen adverts: wait,
//                     watch, watch:S or close:S
//   ad fill RATE      the share of later advert loads that the network fills, 0 to 1
ScriptVerb adScriptVerb();

}  // namespace ragbox::app
