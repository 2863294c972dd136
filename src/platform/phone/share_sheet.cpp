#include "platform/phone/share_sheet.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#else
#include <spawn.h>
#endif

#include <cstring>
#include <system_error>

#include "platform/core/log.h"
#include "platform/render/render_images.h"
#include "platform/ui/ui.h"

extern char** environ;

namespace rb {

#if defined(__EMSCRIPTEN__)
// The browser's own share sheet, where it has one. Returns 1 when the request was handed to
// it; 0 when the browser has none, and the game shows its own panel instead. A share the
// browser refuses later (not one the player cancelled) also falls back to the panel, through
// ragbox_share_refused. The picture is read from the game's file system and handed over as a
// file only where the browser says it can share files.
// Further files (a replay beside the picture) come one a line in `more`; they go with the
// picture where the browser can share them all, and are left out where it cannot.
EM_JS(int, ragbox_browser_share, (const char* file, const char* type, const char* subject,
                                  const char* text, const char* more), {
  if (!navigator.share) return 0;
  const data = { title: UTF8ToString(subject), text: UTF8ToString(text) };
  const path = UTF8ToString(file);
  if (path && navigator.canShare) {
    try {
      const bytes = FS.readFile(path);
      const name = path.substring(path.lastIndexOf('/') + 1);
      const picture = new File([bytes], name, { type: UTF8ToString(type) || 'image/png' });
      if (navigator.canShare({ files: [picture] })) data.files = [picture];
      const others = [];
      for (const other of UTF8ToString(more).split('\n')) {
        if (!other) continue;
        try {
          others.push(new File([FS.readFile(other)], other.substring(other.lastIndexOf('/') + 1),
                               { type: 'application/octet-stream' }));
        } catch (e) {
          console.warn('ragbox: the file ' + other + ' is not shared: ' + e);
        }
      }
      if (data.files && others.length && navigator.canShare({ files: [picture].concat(others) }))
        data.files = [picture].concat(others);
    } catch (e) {
      console.warn('ragbox: the picture ' + path + ' is not shared: ' + e);
    }
  }
  navigator.share(data).catch(function(e) {
    if (e && e.name === 'AbortError') return;
    console.warn('ragbox: the browser refused to share (' + e + '); showing the panel of the game instead');
    Module._ragbox_share_refused();
  });
  return 1;
});

// Saves the shared picture through the browser's download, the page's nearest thing to
// opening the folder it is in.
EM_JS(void, ragbox_browser_download, (const char* file, const char* type), {
  const path = UTF8ToString(file);
  try {
    const bytes = FS.readFile(path);
    const url = URL.createObjectURL(new Blob([bytes], { type: UTF8ToString(type) || 'image/png' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = path.substring(path.lastIndexOf('/') + 1);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function() { URL.revokeObjectURL(url); }, 10000);
  } catch (e) {
    console.error('ragbox: the picture ' + path + ' could not be saved: ' + e);
  }
});

extern "C" EMSCRIPTEN_KEEPALIVE void ragbox_share_refused() {
  ShareSheet* sheet = ShareSheet::current();
  Engine* engine = Engine::current();
  if (sheet && engine && !sheet->shares().empty()) sheet->showFallbackPanel(*engine);
}
#endif

namespace {

// The panel's buttons call the sheet through this behaviour, as every UI binding calls a
// behaviour's operation.
class ShareSheetPanel : public Behaviour {
 public:
  ShareSheetPanel() {
    registerOperation("CopyText", [] {
      if (ShareSheet* s = ShareSheet::current()) s->copyText();
    });
    registerOperation("OpenFolder", [] {
      if (ShareSheet* s = ShareSheet::current()) s->openFolder();
    });
    registerOperation("Close", [] {
      if (ShareSheet* s = ShareSheet::current()) s->closePanel();
    });
  }
};

void placeRect(SceneObject& o, Vec2 anchor, Vec2 offset, Vec2 size) {
  auto& r = o.addComponent<UiRect>();
  r.anchorMin = r.anchorMax = anchor;
  r.offset = offset;
  r.size = size;
}

void addLabel(Engine& engine, SceneObject& parent, const std::string& text, float fontSize) {
  SceneObject& label = engine.createObject("Label", &parent);
  auto& r = label.addComponent<UiRect>();
  r.anchorMin = Vec2{0.0f};
  r.anchorMax = Vec2{1.0f};
  r.size = Vec2{-24.0f, -12.0f};
  auto& t = label.addComponent<UiText>();
  t.setText(text);
  t.fontSize = fontSize;
  t.font = "DejaVuSans-Bold";
  t.shrinkToFit = true;
}

}  // namespace

ShareSheet::ShareSheet(bool headless) : headless_(headless) {}
ShareSheet::~ShareSheet() = default;
ShareSheet* ShareSheet::current() {
  Engine* engine = Engine::current();
  return engine != nullptr ? engine->subsystem<ShareSheet>() : nullptr;
}

void ShareSheet::share(Request request) {
  std::error_code ec;
  request.fileExisted = !request.file.empty() && std::filesystem::exists(request.file, ec);
  if (Engine* e = Engine::current()) request.frame = e->frameCount();
  // Line breaks of the text are written as \n, so the request stays on one log line.
  std::string oneLine;
  for (char ch : request.text) oneLine += ch == '\n' ? std::string("\\n") : std::string(1, ch);
  log::info("share {}: file '{}'{}, subject '{}', text '{}'", request.via, request.file,
            request.fileExisted || request.file.empty() ? "" : " (missing)", request.subject,
            oneLine);
  if (shares_.size() >= kMaxKept) {
    shares_.erase(shares_.begin());
    ++dropped_;
  }
  shares_.push_back(std::move(request));
#if defined(__EMSCRIPTEN__)
  // The browser's own sheet comes first: it reaches the player's apps, which the game cannot.
  if (!headless_) {
    const Request& r = shares_.back();
    std::string more;
    for (const std::string& f : r.moreFiles) more += f + "\n";
    if (ragbox_browser_share(r.fileExisted ? r.file.c_str() : "", r.mimeType.c_str(),
                             r.subject.c_str(), r.text.c_str(), more.c_str()) != 0) {
      log::info("share handed to the browser's share sheet");
      return;
    }
  }
#endif
  if (Engine* e = Engine::current()) showPanel(*e, shares_.back());
}

void ShareSheet::showFallbackPanel(Engine& engine) {
  if (!shares_.empty()) showPanel(engine, shares_.back());
}

void ShareSheet::showPanel(Engine& engine, const Request& request) {
  if (SceneObject* old = engine.objectById(panelObject_)) engine.destroy(*old);
  SceneObject& root = engine.createObject("ShareSheet");
  root.setSurvivesLoads(true);
  root.addComponent<UiCanvas>().sortOrder = 950;
  root.addComponent<ShareSheetPanel>();
  panelObject_ = root.id();
  auto bind = [&](UiButton& button, const char* operation) {
    UiBinding b;
    b.targetPath = root.path();
    b.operation = operation;
    b.targetId = root.id();
    button.onClick = {b};
  };
  SceneObject& dim = engine.createObject("Dim", &root);
  auto& dimRect = dim.addComponent<UiRect>();
  dimRect.anchorMin = Vec2{0.0f};
  dimRect.anchorMax = Vec2{1.0f};
  dimRect.size = Vec2{0.0f};
  dim.addComponent<UiImage>().color = Vec4{0.0f, 0.0f, 0.0f, 0.6f};
  SceneObject& panel = engine.createObject("Panel", &root);
  placeRect(panel, Vec2{0.5f}, Vec2{0.0f}, Vec2{820.0f, 520.0f});
  panel.addComponent<UiModal>();
  auto& panelImage = panel.addComponent<UiImage>();
  panelImage.sprite = "ui/rounded";
  panelImage.border = Vec4{24.0f};
  panelImage.borderScale = 0.5f;
  panelImage.color = Vec4{0.95f, 0.96f, 0.98f, 1.0f};
  SceneObject& title = engine.createObject("Title", &panel);
  placeRect(title, Vec2{0.5f, 0.0f}, Vec2{0.0f, 40.0f}, Vec2{760.0f, 50.0f});
  auto& titleText = title.addComponent<UiText>();
  titleText.setText("Share via");
  titleText.font = "DejaVuSans-Bold";
  titleText.color = Vec4{0.1f, 0.12f, 0.2f, 1.0f};
  // The picture is read back from the shared file, so the panel shows what was really written.
  SceneObject& picture = engine.createObject("Picture", &panel);
  placeRect(picture, Vec2{0.0f, 0.5f}, Vec2{190.0f, -10.0f}, Vec2{300.0f, 300.0f});
  auto& pictureImage = picture.addComponent<UiImage>();
  pictureImage.preserveAspect = true;
  Image image;
  std::string error;
  if (!request.file.empty() && readPng(request.file, image, error)) {
    engine.images().put("share/picture", std::move(image));
    pictureImage.sprite = "share/picture";
  } else {
    pictureImage.color = Vec4{0.8f, 0.82f, 0.86f, 1.0f};
  }
  SceneObject& text = engine.createObject("Text", &panel);
  placeRect(text, Vec2{1.0f, 0.5f}, Vec2{-220.0f, -20.0f}, Vec2{420.0f, 300.0f});
  auto& body = text.addComponent<UiText>();
  body.setText(request.subject + "\n\n" + request.text);
  body.fontSize = 24.0f;
  body.color = Vec4{0.15f, 0.17f, 0.25f, 1.0f};
  body.horizontal = UiText::Align::Start;
  body.shrinkToFit = true;
  struct ButtonDef {
    const char* name;
    const char* caption;
    const char* operation;
    float x;
    Vec4 color;
  };
  const ButtonDef buttons[] = {
      {"ShareCopyText", "Copy text", "CopyText", -260.0f, Vec4{0.2f, 0.5f, 0.95f, 1.0f}},
      {"ShareOpenFolder", "Open folder", "OpenFolder", 0.0f, Vec4{0.25f, 0.7f, 0.35f, 1.0f}},
      {"ShareClose", "Close", "Close", 260.0f, Vec4{0.85f, 0.3f, 0.25f, 1.0f}},
  };
  for (const ButtonDef& button : buttons) {
    SceneObject& b = engine.createObject(button.name, &panel);
    placeRect(b, Vec2{0.5f, 1.0f}, Vec2{button.x, -60.0f}, Vec2{230.0f, 70.0f});
    auto& img = b.addComponent<UiImage>();
    img.sprite = "ui/rounded";
    img.border = Vec4{24.0f};
    img.borderScale = 0.5f;
    img.color = button.color;
    bind(b.addComponent<UiButton>(), button.operation);
    addLabel(engine, b, button.caption, 26.0f);
  }
}

void ShareSheet::copyText() {
  if (shares_.empty()) return;
  Request& r = shares_.back();
  r.textCopied = true;
  if (headless_) {
    log::info("share sheet: text copied (headless: the desktop's clipboard is left alone)");
    return;
  }
  if (SDL_SetClipboardText(r.text.c_str()) != 0)
    log::error("share sheet: the text could not be copied: {}", SDL_GetError());
}

void ShareSheet::openFolder() {
  if (shares_.empty()) return;
  Request& r = shares_.back();
  r.folderOpened = true;
  // Absolute, so that the argument starts with "/" and no folder name, however it starts (a
  // "-" included), can be read by the opener as an option. The desktop's opener takes no "--"
  // (it refuses it as an unknown option), so the absolute path is what keeps it safe.
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(r.file).parent_path();
  const std::string folder =
      parent.empty() ? std::string() : std::filesystem::absolute(parent, ec).lexically_normal().string();
  if (headless_ || folder.empty() || ec) {
    log::info("share sheet: folder '{}' not opened in a headless run", folder);
    return;
  }
#if defined(__EMSCRIPTEN__)
  ragbox_browser_download(r.file.c_str(), r.mimeType.c_str());
#else
  // The folder travels as one argument of its own; no shell ever sees it.
  std::string program = folderOpener_;
  std::string arg = folder;
  char* argv[] = {program.data(), arg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t child = 0;
  const int rc = posix_spawnp(&child, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    log::error("share sheet: cannot open the folder {}: {}", folder, std::strerror(rc));
  else
    children_.push_back(static_cast<int>(child));
#endif
}

void ShareSheet::closePanel() {
  Engine* e = Engine::current();
  if (!e) return;
  if (SceneObject* panel = e->objectById(panelObject_)) e->destroy(*panel);
  panelObject_ = 0;
}

void ShareSheet::onRender(Engine& engine) {
  (void)engine;
  // Openers that have ended are collected, so none is left behind as a zombie.
  for (auto it = children_.begin(); it != children_.end();) {
    int status = 0;
    if (::waitpid(*it, &status, WNOHANG) != 0)
      it = children_.erase(it);
    else
      ++it;
  }
}

void ShareSheet::dumpState(Json& root) const {
  Json list = Json::array();
  for (const Request& r : shares_)
    list.push_back({{"via", r.via},
                    {"type", r.mimeType},
                    {"file", r.file},
                    {"more_files", r.moreFiles},
                    {"subject", r.subject},
                    {"text", r.text},
                    {"fileExisted", r.fileExisted},
                    {"frame", r.frame},
                    {"textCopied", r.textCopied},
                    {"folderOpened", r.folderOpened}});
  root["shares"] = list;
  if (dropped_) root["shares_dropped"] = dropped_;
}

NativeShare& NativeShare::AddFile(std::string path) {
  if (!request_.file.empty()) {
    request_.moreFiles.push_back(std::move(path));
    return *this;
  }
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
