#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/component.h"

namespace ragbox::app {

// The home screen's list of saved replays (ReplayList.json), newest first, a page of rows at a
// time: when it was played, the fighters, the arena and the result, a star on the kept ones.
// A row opens its replay on the replay screen; a file that cannot be read shows as damaged
// and opens nothing. The list is read again whenever the replay screen has been closed, so a
// replay kept there shows its star.
class ReplayList : public rb::Behaviour {
 public:
  static constexpr int kRows = 6;

  struct Row {
    std::filesystem::path file;
    std::string text;
    bool kept = false;
    bool playable = false;
  };

  void onCreate() override;
  void onFrame() override;
  void dumpState(rb::Json& out) const override;

  // Reads the replays folder again.
  void refresh();
  const std::vector<Row>& rows() const { return rows_; }

  // One row's text for a replay file, and whether it can be played: it reads, and it was
  // recorded by this build with these fight settings (`digest`; empty: not checked).
  static Row describe(const std::filesystem::path& file, bool kept, const std::string& digest);

 private:
  void show();
  void open(int row);

  std::vector<Row> rows_;
  int page_ = 0;
  int seenOpened_ = -1;
};

}  // namespace ragbox::app
