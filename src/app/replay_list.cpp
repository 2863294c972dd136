/*
 * Reads the saved replays into rows_ and shows them a page at a time on a fixed set of row
 * buttons. refresh fills rows_ through describe and then calls show, which is the one place that
 * writes rows_ and page_ to the scene, so a change to either must be followed by it. A pressed row
 * goes through open, which passes the file to the ReplayScreen as a request. onFrame compares the
 * screen's count of openings with the last one seen to know when to read the folder again.
 */
#include "app/replay_list.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/replay_command.h"
#include "app/replay_screen.h"
#include "match/replay_file.h"
#include "match/replay_store.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/storage/data_folder.h"
#include "platform/ui/ui.h"

namespace ragbox::app {
namespace {

// "20261224-210501-000" as "2026-12-24 21:05"; the name itself when it is not of that form.
std::string whenFromName(const std::string& stem) {
  // The length test keeps every offset below inside the string; in the 15 characters of
  // "20261224-210501" the hour starts at 9 and the minute at 11.
  if (stem.size() < 15) return stem;
  return fmt::format("{}-{}-{} {}:{}", stem.substr(0, 4), stem.substr(4, 2), stem.substr(6, 2),
                     stem.substr(9, 2), stem.substr(11, 2));
}

rb::SceneObject* findListPart(rb::SceneObject& root, const std::string& name) {
  for (std::size_t i = 0; i < root.childCount(); ++i) {
    rb::SceneObject* child = root.child(i);
    if (!child) continue;
    if (child->name() == name) return child;
    if (rb::SceneObject* deeper = findListPart(*child, name)) return deeper;
  }
  return nullptr;
}

// Accepts null, so a findListPart result can be passed straight in. The object's own text is
// preferred to its first child's.
void setText(rb::SceneObject* object, const std::string& text) {
  if (!object) return;
  rb::UiText* label = object->getComponent<rb::UiText>();
  if (!label && object->childCount() > 0 && object->child(0))
    label = object->child(0)->getComponent<rb::UiText>();
  if (label) label->setText(text);
}

}  // namespace

ReplayList::Row ReplayList::describe(const std::filesystem::path& file, bool kept,
                                     const std::string& digest) {
  Row row;
  row.file = file;
  row.kept = kept;
  const std::string when = whenFromName(file.stem().string());
  const std::string star = kept ? "  \u2605" : "";
  match::Replay replay;
  const match::ReplayReadResult read = match::readReplayFile(file, replay);
  if (!read.ok()) {
    row.text = fmt::format("{}  \u00b7  damaged replay, cannot be played{}", when, star);
    // The row keeps its default of not playable, so it is listed but cannot be opened.
    return row;
  }
  // The date as the replay itself recorded it, to the minute.
  std::string recorded = replay.recorded.size() >= 16 ? replay.recorded.substr(0, 16) : when;
  // Fighters and arenas are counted from 0 in the recording and from 1 on screen, so player1 = 0
  // reads "Fighter 1". A match without a result shows "-".
  row.text = fmt::format("{}  \u00b7  Fighter {} v Fighter {}  \u00b7  Arena {}  \u00b7  {}{}", recorded,
                         replay.player1 + 1, replay.player2 + 1, replay.arena + 1,
                         replay.result.empty() ? std::string("-") : replay.result, star);
  // ReplayScreen tests the build and the digest again before it opens the file, so a looser test
  // here would only offer rows that it then refuses.
  row.playable =
      replay.build == buildVersion() && (digest.empty() || replay.settingsDigest == digest);
  if (!row.playable) row.text += "  (another version)";
  return row;
}

void ReplayList::onCreate() {
  // The page is read when the button is pressed: with six rows a page, Open2 on the second page
  // (page_ = 1) opens index 8.
  for (int i = 0; i < kRows; ++i)
    registerOperation(fmt::format("Open{}", i), [this, i] { open(page_ * kRows + i); });
  registerOperation("PreviousPage", [this] {
    page_ = std::max(0, page_ - 1);
    show();
  });
  registerOperation("NextPage", [this] {
    // The product is the index of the next page's first row, which must exist. With 13 rows, page_
    // = 1 gives 12 and moves on, while page_ = 2 gives 18 and stays.
    if ((page_ + 1) * kRows < static_cast<int>(rows_.size())) ++page_;
    show();
  });
  registerOperation("Close", [this] { engine().destroy(object()); });
  refresh();
}

void ReplayList::refresh() {
  rows_.clear();
  const std::filesystem::path folder = rb::persistentDataPath(engine()) / "replays";
  // Without a data folder there is nothing to read, and the list shows as empty.
  if (!rb::persistentDataPath(engine()).empty()) {
    auto* screen = engine().subsystem<ReplayScreen>();
    // Taken once for all the rows. Without a replay screen it stays empty, and describe then
    // compares only the build.
    const std::string digest = screen ? screen->settingsDigest() : std::string();
    match::ReplayStore store(folder);
    for (const match::ReplayStore::Entry& entry : store.list())
      rows_.push_back(describe(entry.file, entry.kept, digest));
  }
  // The folder may hold fewer files than before; a page past the new end would show no rows, so
  // the list returns to the first.
  if (page_ * kRows >= static_cast<int>(rows_.size())) page_ = 0;
  show();
}

void ReplayList::show() {
  rb::SceneObject& root = object();
  // Rounds up: 13 rows make (13 + 5) / 6 = 3 pages. An empty list still counts as one, which keeps
  // the next button hidden.
  const int pages = std::max(1, (static_cast<int>(rows_.size()) + kRows - 1) / kRows);
  for (int i = 0; i < kRows; ++i) {
    rb::SceneObject* button = findListPart(root, fmt::format("ReplayRow{}", i));
    if (!button) continue;
    const int index = page_ * kRows + i;
    const bool there = index < static_cast<int>(rows_.size());
    button->setActive(there);
    // Must come before the lookup below, as a last page that is not full has buttons with no row
    // behind them.
    if (!there) continue;
    const Row& row = rows_[static_cast<std::size_t>(index)];
    setText(button, row.text);
    // A replay that cannot be played stays visible with its reason, but its button takes no press.
    if (auto* b = button->getComponent<rb::UiButton>()) b->interactable = row.playable;
  }
  if (rb::SceneObject* empty = findListPart(root, "Empty")) empty->setActive(rows_.empty());
  setText(findListPart(root, "ReplayPage"),
          rows_.empty() ? std::string() : fmt::format("{} / {}", page_ + 1, pages));
  if (rb::SceneObject* previous = findListPart(root, "ReplayPagePrevious"))
    previous->setActive(page_ > 0);
  if (rb::SceneObject* next = findListPart(root, "ReplayPageNext"))
    next->setActive(page_ + 1 < pages);
}

void ReplayList::open(int index) {
  // The index comes from a button's place on the page, so it can lie past the last row.
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  const Row& row = rows_[static_cast<std::size_t>(index)];
  if (!row.playable) return;
  // This only leaves a request; the screen opens it between frames, not inside this call.
  if (auto* screen = engine().subsystem<ReplayScreen>()) screen->request(ReplayScreen::Kind::File, row.file);
}

void ReplayList::onFrame() {
  // Back from the replay screen: a kept replay has its new name and its star.
  auto* screen = engine().subsystem<ReplayScreen>();
  if (!screen) return;
  if (seenOpened_ != screen->opened()) {
    // The first frame only notes the count, since onCreate has already read the folder.
    if (seenOpened_ >= 0) refresh();
    seenOpened_ = screen->opened();
  }
}

// Writes the rows of all pages, not just the one on show, with file names stripped of their
// folder.
void ReplayList::dumpState(rb::Json& out) const {
  rb::Json rows = rb::Json::array();
  for (const Row& row : rows_)
    rows.push_back({{"file", row.file.filename().string()}, {"text", row.text}, {"kept", row.kept},
                    {"playable", row.playable}});
  out["rows"] = rows;
  out["page"] = page_;
}

}  // namespace ragbox::app
