// The sharing half of the store-link service: a picture and a text sent through an Android
// send intent that is built call by call through the Java bridge.
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/phone/app_identity.h"
#include "platform/render/capture.h"
#include "platform/core/engine.h"
#include "platform/phone/java_bridge.h"
#include "platform/core/log.h"
#include "platform/render/render_images.h"
#include "platform/phone/share_sheet.h"
#include "platform/storage/data_folder.h"
#include "services/store_links/most_used_method.h"

namespace {

// The class names serve both as the keys the handlers are registered under and as the names
// ShareImage looks classes up by, so registration and use can't drift apart.
constexpr const char* kIntent = "android.content.Intent";
constexpr const char* kUri = "android.net.Uri";

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string textOf(const rb::JavaValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* o = std::get_if<rb::JavaObject>(&v))
    if (o->instance())
      if (auto it = o->instance()->fields.find("uri"); it != o->instance()->fields.end())
        return textOf(it->second);
  return {};
}

// A step of the intent: false when the bridge refused it (it has logged why).
bool called(const rb::JavaValue& answer) {
  // Only the empty alternative counts as a refusal. An object or a boolean passes whatever it
  // holds.
  return !std::holds_alternative<std::monostate>(answer);
}

}  // namespace

namespace ragbox::services {

// The Java classes a send intent needs, as the stand-in answers them: the intent keeps what it
// is given, and the activity's startActivity hands the finished intent to the desktop's share
// sheet, which records it.
void addShareIntentClasses(rb::JavaBridge& bridge) {
  for (const char* field : {"ACTION_SEND", "EXTRA_STREAM", "EXTRA_TEXT", "EXTRA_SUBJECT"}) {
    // EXTRA_STREAM loses its first six characters and becomes "android.intent.extra.STREAM". Every
    // ACTION_ name gets the SEND value, so a second action in the list would need a value of its
    // own.
    const std::string value = std::string(field).rfind("ACTION_", 0) == 0
                                  ? "android.intent.action.SEND"
                                  : "android.intent.extra." + std::string(field).substr(6);
    bridge.addStaticField(kIntent, field, [value] { return rb::JavaValue(value); });
  }
  // The parse handler keeps this pointer, so it must not be run after the bridge is gone.
  rb::JavaBridge* b = &bridge;
  bridge.addMethod(kUri, "parse", [b](const rb::JavaObject&, const rb::JavaArgs& args) {
    rb::JavaObject uri = b->makeObject(kUri);
    uri.instance()->fields["uri"] = args.empty() ? rb::JavaValue() : args[0];
    return rb::JavaValue(uri);
  });
  // Makes a setter that stores its first argument under the key and answers the intent itself,
  // which called() takes as success. Only the key's pointer is captured, so pass string literals.
  // Setting a key again replaces its value.
  auto keep = [](const char* key) {
    return [key](const rb::JavaObject& self, const rb::JavaArgs& args) {
      self.instance()->fields[key] = args.empty() ? rb::JavaValue() : args[0];
      return rb::JavaValue(self);
    };
  };
  bridge.addMethod(kIntent, "setAction", keep("action"));
  bridge.addMethod(kIntent, "setType", keep("type"));
  bridge.addMethod(kIntent, "putExtra", [](const rb::JavaObject& self, const rb::JavaArgs& args) {
    if (args.size() != 2) return rb::JavaValue();
    // The prefix keeps extras apart from the plain "action" and "type" fields. The startActivity
    // handler looks them up by the same spelling, so change both together.
    self.instance()->fields["extra:" + textOf(args[0])] = args[1];
    return rb::JavaValue(self);
  });
  bridge.addMethod(std::string(rb::java_names::kActivity), "startActivity",
                   [](const rb::JavaObject&, const rb::JavaArgs& args) {
                     const auto* intent =
                         args.size() == 1 ? std::get_if<rb::JavaObject>(&args[0]) : nullptr;
                     rb::ShareSheet* sheet = rb::ShareSheet::current();
                     // An empty answer tells the caller that nothing was shared: the argument was
                     // not a single live intent, or no share sheet is current.
                     if (!intent || !intent->instance() || !sheet) return rb::JavaValue();
                     auto field = [&](const std::string& k) {
                       const auto& f = intent->instance()->fields;
                       const auto it = f.find(k);
                       // A field that was never set reads as empty, so a text-only intent gives a
                       // request with an empty file.
                       return it == f.end() ? std::string() : textOf(it->second);
                     };
                     rb::ShareSheet::Request r;
                     r.via = "android_intent";
                     r.mimeType = field("type");
                     r.file = field("extra:android.intent.extra.STREAM");
                     r.subject = field("extra:android.intent.extra.SUBJECT");
                     r.text = field("extra:android.intent.extra.TEXT");
                     sheet->share(std::move(r));
                     return rb::JavaValue(true);
                   });
}

}  // namespace ragbox::services

std::string MostUsedMethod::shareImageName(const std::tm& local) {
  // A stamp such as 2031-04-09-170502 takes 17 characters and a terminator, well within the
  // buffer. The name is only as fine as one second, so two shares within the same second get the
  // same name.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  return std::string(stamp) + ".png";
}

void MostUsedMethod::shareMethod(std::string url, std::string message, bool takeScreenShot) {
  rb::log::info("OnShareCalled");
  // The package identifier is appended directly to the store link, so the link must end where the
  // identifier belongs.
  if (url.empty())
    url = (isAmazon ? amazonRateUsLinkHttp : playRateUsLinkHttp) +
          rb::appIdentity().packageIdentifier;
  if (message.empty()) message = "This Game is Awsome Play it and make your score best.";
  // The strings are moved into the routine, which takes them by value because it goes on after
  // this call has returned.
  startRoutine(doSharing(std::move(url), std::move(message), takeScreenShot));
}

void MostUsedMethod::TakeScreenShotandSave() {
  std::string error;
  // A failed capture is only logged, and the share goes on. The file name must stay the one
  // doSharing reads.
  if (!rb::captureScreenToFile(engine(), rb::persistentDataPath(engine()) / screenShotName, error))
    rb::log::error("MostUsedMethod: screen capture refused: {}", error);
}

rb::Routine MostUsedMethod::doSharing(std::string url, std::string message, bool takeScreenShot) {
  if (takeScreenShot) TakeScreenShotandSave();
  co_await rb::WaitSeconds{0.1};
  const std::filesystem::path path = rb::persistentDataPath(engine()) / screenShotName;
  co_await rb::WaitSeconds{0.2};
  std::string bytes;
  {
    // The inner block closes the file before the routine is suspended again. A file that can't be
    // opened leaves the bytes empty.
    std::ifstream in(path, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  co_await rb::NextFrame{};
  rb::Image texture;
  std::string error;
  // No bytes means no picture and is passed over silently; only bytes that don't decode are
  // logged.
  if (!bytes.empty() && !rb::decodePng(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size(), texture, error))
    rb::log::error("MostUsedMethod: the capture {} is not a picture: {}", path.string(), error);
  // An empty picture becomes a null pointer, which selects the text-only share. The pointer refers
  // to this routine's local, so ShareImage must not keep it.
  ShareImage(url, message, texture.empty() ? nullptr : &texture);
}

void MostUsedMethod::ShareImage(const std::string& url, const std::string& message,
                                const rb::Image* texture) {
  const rb::JavaClass intentClass(kIntent);
  const rb::JavaObject activity =
      rb::JavaClass(std::string(rb::JavaBridge::kPlayerClass)).getStaticObject("currentActivity");
  rb::JavaBridge* bridge = rb::JavaBridge::current();
  auto textShare = [&]() {
    if (!bridge) return false;
    rb::JavaObject intent = bridge->makeObject(kIntent);
    // The chain stops at the first refused step, so startActivity is reached only with a complete
    // intent. Of the two setType calls the later one stands, and the request carries image/jpeg.
    return called(intent.call("setAction", {intentClass.getStatic("ACTION_SEND")})) &&
           called(intent.call("setType", {std::string("text/plain")})) &&
           called(intent.call("putExtra",
                              {intentClass.getStatic("EXTRA_TEXT"), message + "\n" + url})) &&
           called(intent.call("putExtra",
                              {intentClass.getStatic("EXTRA_SUBJECT"), std::string("SUBJECT")})) &&
           called(intent.call("setType", {std::string("image/jpeg")})) &&
           called(activity.call("startActivity", {intent}));
  };
  if (texture && !texture->empty()) {
    const std::filesystem::path path = rb::persistentDataPath(engine()) / shareImageName(localNow());
    std::string error;
    bool ok = rb::writePng(*texture, path, error);
    if (!ok) rb::log::error("MostUsedMethod: the picture was not written: {}", error);
    if (ok && bridge) {
      rb::JavaObject intent = bridge->makeObject(kIntent);
      const rb::JavaValue uri =
          rb::JavaClass(kUri).callStatic("parse", {"file://" + path.string()});
      ok = called(intent.call("setAction", {intentClass.getStatic("ACTION_SEND")})) &&
           called(uri) &&
           called(intent.call("putExtra", {intentClass.getStatic("EXTRA_STREAM"), uri})) &&
           called(intent.call("setType", {std::string("text/plain")})) &&
           called(intent.call("putExtra",
                              {intentClass.getStatic("EXTRA_TEXT"), message + "\n" + url})) &&
           called(intent.call("putExtra",
                              {intentClass.getStatic("EXTRA_SUBJECT"), std::string("SUBJECT")})) &&
           called(intent.call("setType", {std::string("image/jpeg")})) &&
           called(activity.call("startActivity", {intent}));
    }
    if (ok) return;
    // Reached when the file was not written or a step was refused. textShare builds a new intent,
    // so nothing from the failed one, such as its stream, is carried over.
    rb::log::error("MostUsedMethod: the picture share failed; sharing the text alone");
    textShare();
    return;
  }
  // Without a picture a failed text share is ignored, as the player is told nothing either way.
  textShare();
}
