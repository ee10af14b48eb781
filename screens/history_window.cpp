#include "screens/history_window.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/key_codes.h"
#include "stats/player_record.h"
#include "ui/key_help.h"
#include "ui/keys.h"
#include "ui/palette.h"
#include "ui/screen.h"

namespace oak::stats {
namespace {

// Full width, between the title bar and the help line.
constexpr int kTop = 4;
constexpr int kLeft = 1;
constexpr int kHeight = 19;
constexpr int kWidth = 80;
constexpr int kInnerWidth = kWidth - 2;

// On the window's blue: the heading yellow; the bars of the page shown
// bright white, the others grey, the best light green, the worst light red.
constexpr std::uint8_t kWindowAttr = ui::styles::kHistory.textAttr;
const std::uint8_t kHeadingAttr = ui::MakeAttr(14, ui::kBlue);
const std::uint8_t kOtherBarAttr = ui::MakeAttr(ui::kLightGrey, ui::kBlue);
constexpr std::uint8_t kPageBarAttr = kWindowAttr;
const std::uint8_t kBestAttr = ui::MakeAttr(10, ui::kBlue);
const std::uint8_t kWorstAttr = ui::MakeAttr(12, ui::kBlue);

// Rows inside the window.
constexpr int kHeadingRow = 1;
constexpr int kCareerRow = 2;
constexpr int kFirstPeriodRow = 4;
constexpr int kChartTopRow = kFirstPeriodRow + kHistoryPageLines + 1;
constexpr int kChartRows = 5;
constexpr int kLegendRow = kChartTopRow + kChartRows;

constexpr std::string_view kHistoryHelpLines[] = {
    "PgUp, PgDn     the newer, the older periods (also the wheel)",
    "Esc            back to the player form",
    "F1, ?          this help",
};
constexpr ui::KeyHelp kHistoryHelp = {" History keys ", kHistoryHelpLines};

constexpr char kRule = '\xC4';
constexpr char kFullBlock = '\xDB';
constexpr char kLowerHalfBlock = '\xDC';
constexpr char kNoRoundsMark = '\xFA';

// The columns of a line: from, to, rounds and the seven figures.
constexpr int kFigureWidths[] = {8, 7, 7, 7, 8, 7, 7};

std::string Heading() {
  std::string line = "From       To        Rounds";
  const char* labels[] = {"Score", "Fairw", "Greens", "Putts", "Drive", "Birds", "Eagles"};
  for (std::size_t i = 0; i < std::size(labels); ++i) {
    char cell[16];
    std::snprintf(cell, sizeof cell, "%*s", kFigureWidths[i], labels[i]);
    line += cell;
  }
  return line;
}

std::string Line(std::string_view from, std::string_view to, int rounds, const DerivedStats& f) {
  char start[40];
  std::snprintf(start, sizeof start, "%-10.10s %-10.10s%6d", std::string(from).c_str(),
                std::string(to).c_str(), rounds);
  std::string line = start;
  const double figures[] = {f.scoringAverage,  f.fairwayRatio,    f.greensRatio,   f.puttsPerGreen,
                            f.drivingDistance, f.birdiesPerRound, f.eaglesPerRound};
  for (std::size_t i = 0; i < std::size(figures); ++i) {
    char cell[24];
    std::snprintf(cell, sizeof cell, "%*.3f", kFigureWidths[i], figures[i]);
    // A value too wide for its column keeps its digits and loses a blank.
    line += cell;
  }
  return line;
}

std::string Day(ImportTime time) { return FormatImportTime(time).substr(0, 10); }

std::string PeriodLine(const Period& p) {
  const std::string from = p.start == Period::Start::kFirst   ? std::string()
                           : p.start == Period::Start::kReset ? std::string("reset")
                                                              : Day(p.from);
  return Line(from, Day(p.to), p.played.roundsPlayed, p.figures);
}

class HistoryWindow {
 public:
  HistoryWindow(ui::Screen& screen, std::string_view key, const CareerFigures& career,
                const std::vector<Period>& periods)
      : screen_(screen), key_(key), career_(career), periods_(periods) {}

  void Run();

 private:
  int PageCount() const {
    return std::max<int>(1, (static_cast<int>(periods_.size()) + kHistoryPageLines - 1) / kHistoryPageLines);
  }
  // Period index (oldest 0) of line `line` of the current page, newest first.
  int PeriodAt(int line) const {
    return static_cast<int>(periods_.size()) - 1 - (page_ * kHistoryPageLines + line);
  }
  void Print(int row, int col, std::string_view text, std::uint8_t attr) {
    const ui::WindowRecord& window = screen_.TopWindow();
    screen_.PrintAt(window.top + row, window.left + col, text, attr);
  }
  void DrawFrame();
  void DrawPage();
  void DrawChart();

  ui::Screen& screen_;
  std::string key_;
  const CareerFigures& career_;
  const std::vector<Period>& periods_;
  int page_ = 0;
};

void HistoryWindow::Run() {
  ui::KeyHelpScope help(screen_, kHistoryHelp);
  ui::OpenWindow(screen_, ui::styles::kHistory, {kTop, kLeft, kHeight, kWidth}, " History ");
  DrawFrame();
  DrawPage();
  console::Console& console = screen_.console();
  for (;;) {
    bool pageUp = false;
    bool pageDown = false;
    if (std::optional<console::PointerEvent> pointer = console.ReadPointerEvent()) {
      // The wheel pages; a click does nothing here.
      pageUp = pointer->kind == console::PointerEvent::Kind::kWheelUp;
      pageDown = pointer->kind == console::PointerEvent::Kind::kWheelDown;
      if (!pageUp && !pageDown) continue;
    } else if (console.KeyWaiting()) {
      const std::string key = console.ReadKeyNoWait();
      if (key == std::string(1, console::kEsc)) break;
      if (ui::AsksForHelp(key)) {
        ui::ShowKeyHelp(screen_);
        continue;
      }
      pageUp = key.size() == 2 && key[0] == '\0' && key[1] == console::scan::kPgUp;
      pageDown = key.size() == 2 && key[0] == '\0' && key[1] == console::scan::kPgDn;
    } else {
      screen_.AwaitInput();
      continue;
    }
    if (pageUp && page_ > 0) {
      --page_;
    } else if (pageDown && page_ + 1 < PageCount()) {
      ++page_;
    } else {
      screen_.WarningBeep();
      continue;
    }
    DrawPage();
  }
  screen_.CloseWindow();
}

void HistoryWindow::DrawFrame() {
  const std::uint8_t caption = ui::styles::kHistory.captionAttr;
  screen_.PutFrameText(ui::kCaptionTopLeft, caption, " " + std::string(WithoutTrailingBlanks(key_)) + " ");
  screen_.PutFrameText(ui::kCaptionBottomLeft, caption, " PgUp/PgDn  Esc ");
  Print(kHeadingRow, 1, Heading(), kHeadingAttr);
  Print(kCareerRow, 1, Line("Career", "", career_.rounds, career_.figures), kWindowAttr);
  Print(kFirstPeriodRow - 1, 1, std::string(kInnerWidth, kRule), kWindowAttr);
  Print(kChartTopRow - 1, 1, std::string(kInnerWidth, kRule), kWindowAttr);
}

void HistoryWindow::DrawPage() {
  for (int line = 0; line < kHistoryPageLines; ++line) {
    const int index = PeriodAt(line);
    std::string text;
    if (index >= 0) {
      text = PeriodLine(periods_[static_cast<std::size_t>(index)]);
    } else if (periods_.empty() && line == 0) {
      text = "No import has recorded this player yet.";
    }
    text.resize(kInnerWidth, ' ');
    Print(kFirstPeriodRow + line, 1, text, kWindowAttr);
  }
  char page[32];
  std::snprintf(page, sizeof page, " Page %d/%d ", page_ + 1, PageCount());
  screen_.PutFrameText(ui::kCaptionBottomRight, ui::styles::kHistory.captionAttr, page);
  DrawChart();
}

// One bar per period, oldest on the left, as tall as its scoring average
// between the lowest and the highest of them, in half rows; the newest
// periods when there are more than the chart is wide. The periods of the
// page shown are brighter; the best is green, the worst red.
void HistoryWindow::DrawChart() {
  for (int row = 0; row <= kChartRows; ++row) {
    Print(kChartTopRow + row, 1, std::string(kInnerWidth, ' '), kWindowAttr);
  }
  const int count = static_cast<int>(periods_.size());
  const int barWidth = count <= kInnerWidth / 3 ? 2 : 1;
  const int step = barWidth == 2 ? 3 : 1;
  const int shown = std::min(count, kInnerWidth / step);
  const int first = count - shown;
  int best = -1, worst = -1;
  for (int i = first; i < count; ++i) {
    const Period& p = periods_[static_cast<std::size_t>(i)];
    if (p.played.roundsPlayed <= 0) continue;
    const float value = p.figures.scoringAverage;
    if (best < 0 || value < periods_[static_cast<std::size_t>(best)].figures.scoringAverage) best = i;
    if (worst < 0 || value >= periods_[static_cast<std::size_t>(worst)].figures.scoringAverage) {
      worst = i;
    }
  }
  if (best < 0) {
    Print(kLegendRow, 1, "Scoring average per period: no rounds recorded", kWindowAttr);
    return;
  }
  const double low = periods_[static_cast<std::size_t>(best)].figures.scoringAverage;
  const double high = periods_[static_cast<std::size_t>(worst)].figures.scoringAverage;
  const int halves = 2 * kChartRows;
  const int pageNewest = PeriodAt(0);
  const int pageOldest = PeriodAt(kHistoryPageLines - 1);
  for (int i = first; i < count; ++i) {
    const Period& p = periods_[static_cast<std::size_t>(i)];
    const int col = 1 + (i - first) * step;
    if (p.played.roundsPlayed <= 0) {
      Print(kChartTopRow + kChartRows - 1, col,
            std::string(static_cast<std::size_t>(barWidth), kNoRoundsMark), kOtherBarAttr);
      continue;
    }
    // Even the best period keeps one half row, so that it shows.
    const double share = high > low ? (p.figures.scoringAverage - low) / (high - low) : 0.5;
    const int height = 1 + static_cast<int>(RoundHalfEven(share * (halves - 1)));
    const std::uint8_t attr = i == best                              ? kBestAttr
                              : i == worst                           ? kWorstAttr
                              : (i <= pageNewest && i >= pageOldest) ? kPageBarAttr
                                                                     : kOtherBarAttr;
    for (int row = 0; row < kChartRows; ++row) {
      const int fromBottom = kChartRows - 1 - row;
      const int filled = height - 2 * fromBottom;
      if (filled <= 0) continue;
      const char block = filled >= 2 ? kFullBlock : kLowerHalfBlock;
      Print(kChartTopRow + row, col, std::string(static_cast<std::size_t>(barWidth), block), attr);
    }
  }
  char legend[96];
  std::snprintf(legend, sizeof legend, "Scoring average   best %.3f (%s)   worst %.3f (%s)", low,
                Day(periods_[static_cast<std::size_t>(best)].to).c_str(), high,
                Day(periods_[static_cast<std::size_t>(worst)].to).c_str());
  Print(kLegendRow, 1, std::string(legend).substr(0, kInnerWidth), kWindowAttr);
}

}  // namespace

void ShowHistoryWindow(ui::Screen& screen, std::string_view key, const CareerFigures& career,
                       const std::vector<Period>& periods) {
  HistoryWindow(screen, key, career, periods).Run();
}

}  // namespace oak::stats
