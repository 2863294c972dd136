/*
 * Collects the share requests of a run for its state dump. NativeShare fills a request piece by
 * piece, then hands it to the registered sheet, which notes the frame and whether the file exists,
 * logs it and stores it. A sheet registers itself on construction, so one must be alive before
 * Share can succeed.
 */
#include "platform/share_sheet.h"

#include <system_error>

#include "platform/log.h"

namespace rb {
namespace {
// Built on first use, so even a caller during static initialization gets a constructed path.
std::filesystem::path& dataPath() {
  static std::filesystem::path path;
  return path;
}
ShareSheet*& currentSheet() {
  static ShareSheet* sheet = nullptr;
  return sheet;
}
}  // namespace

const std::filesystem::path& persistentDataPath() { return dataPath(); }
void setPersistentDataPath(std::filesystem::path folder) { dataPath() = std::move(folder); }

ShareSheet::ShareSheet() { currentSheet() = this; }
ShareSheet::~ShareSheet() {
  // A newer sheet may have taken the slot, and its registration must survive this one's end.
  if (currentSheet() == this) currentSheet() = nullptr;
}
ShareSheet* ShareSheet::current() { return currentSheet(); }

void ShareSheet::share(Request request) {
  std::error_code ec;
  // With the error code, a failed lookup counts as missing instead of throwing.
  request.fileExisted = !request.file.empty() && std::filesystem::exists(request.file, ec);
  if (Engine* e = Engine::current()) request.frame = e->frameCount();
  log::info("share sheet: file '{}'{}, subject '{}', text '{}'", request.file,
            request.fileExisted ? "" : " (missing)", request.subject, request.text);
  // At 200 kept, the next share evicts the oldest, so the list stays in share order.
  if (shares_.size() >= kMaxKept) {
    shares_.erase(shares_.begin());
    ++dropped_;
  }
  shares_.push_back(std::move(request));
}

void ShareSheet::dumpState(Json& root) const {
  Json list = Json::array();
  for (const Request& r : shares_)
    list.push_back({{"file", r.file},
                    {"subject", r.subject},
                    {"text", r.text},
                    {"fileExisted", r.fileExisted},
                    {"frame", r.frame}});
  root["shares"] = list;
  if (dropped_) root["shares_dropped"] = dropped_;
}

NativeShare& NativeShare::AddFile(std::string path) {
  request_.file = std::move(path);
  return *this;
}
NativeShare& NativeShare::SetSubject(std::string subject) {
  request_.subject = std::move(subject);
  return *this;
}
NativeShare& NativeShare::SetText(std::string text) {
  request_.text = std::move(text);
  return *this;
}
bool NativeShare::Share() {
  ShareSheet* sheet = ShareSheet::current();
  if (!sheet) {
    log::error("share refused: this run has no share sheet");
    return false;
  }
  sheet->share(std::move(request_));
  return true;
}

}  // namespace rb
