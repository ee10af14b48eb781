// SPDX-License-Identifier: MIT
#include "screens/history_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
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
constexpr int kChartRows = 4;
constexpr int kDateRow = kChartTopRow + kChartRows;
constexpr int kLegendRow = kDateRow + 1;
// The chart's columns: the stroke labels, the axis, then the plot.
constexpr int kAxisColumn = 4;
constexpr int kPlotColumn = kAxisColumn + 1;
constexpr int kPlotWidth = kInnerWidth - kAxisColumn;

constexpr std::string_view kHistoryHelpLines[] = {
    "PgUp, PgDn     the newer, the older periods (also the wheel)",
    "Esc            back to the player form",
    "F1, ?          this help",
};
constexpr ui::KeyHelp kHistoryHelp = {" History keys ", kHistoryHelpLines};

constexpr char kRule = '\xC4';
constexpr char kAxis = '\xB4';
constexpr char kResetLine = '\xB3';
constexpr char kManyRounds = '\xFE';
constexpr char kFewRounds = '\xF9';
constexpr char kBeforeHistory = '\xB0';
constexpr char kNoRoundsMark = '\xFA';
// A period of this many rounds or more is drawn with the larger mark.
constexpr int kManyRoundsFrom = 3;

// The columns of a line: the period, the rounds and the seven figures.
constexpr int kPeriodWidth = 25;
constexpr int kRoundsWidth = 6;
constexpr int kFigureWidths[] = {7, 6, 7, 6, 8, 6, 7};
static_assert(kPeriodWidth + kRoundsWidth + 7 + 6 + 7 + 6 + 8 + 6 + 7 == kInnerWidth);

std::string RightAligned(std::string text, int width) {
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

std::string Heading() {
  std::string line = "Period";
  line.resize(kPeriodWidth, ' ');
  line += RightAligned("Rounds", kRoundsWidth);
  const char* labels[] = {"Score", "Fairw", "Greens", "Putts", "Drive", "Birds", "Eagles"};
  for (std::size_t i = 0; i < std::size(labels); ++i) line += RightAligned(labels[i], kFigureWidths[i]);
  return line;
}

std::string Line(std::string_view period, int rounds, const DerivedStats& f) {
  std::string line(period.substr(0, kPeriodWidth));
  line.resize(kPeriodWidth, ' ');
  line += RightAligned(std::to_string(rounds), kRoundsWidth);
  const double figures[] = {f.scoringAverage,  f.fairwayRatio,    f.greensRatio,   f.puttsPerGreen,
                            f.drivingDistance, f.birdiesPerRound, f.eaglesPerRound};
  for (std::size_t i = 0; i < std::size(figures); ++i) {
    char cell[24];
    // A value too wide for its column keeps its digits and loses a blank.
    std::snprintf(cell, sizeof cell, "%*.3f", kFigureWidths[i], figures[i]);
    line += cell;
  }
  return line;
}

std::string Day(ImportTime time) { return FormatImportTime(time).substr(0, 10); }
std::string Minute(ImportTime time) { return FormatImportTime(time).substr(11); }

// "MM-DD HH:MM:SS" in local time.
std::string ToTheSecond(ImportTime time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return std::to_string(time);
  char text[32];
  std::strftime(text, sizeof text, "%m-%d %H:%M:%S", &local);
  return text;
}

// How the window names the moments of a player's periods: by their day,
// with the time where two of his imports fall on one day, and to the
// second where they fall in one minute.
class PeriodNames {
 public:
  explicit PeriodNames(const std::vector<Period>& periods) {
    for (std::size_t i = 1; i < periods.size(); ++i) {
      const std::string before = FormatImportTime(periods[i - 1].to), now = FormatImportTime(periods[i].to);
      if (before.substr(0, 10) == now.substr(0, 10)) sharedDays_.push_back(now.substr(0, 10));
      if (before == now) sharedMinutes_.push_back(now);
    }
  }
  bool NeedsTime(ImportTime t) const { return Holds(sharedDays_, Day(t)); }
  bool NeedsSeconds(ImportTime t) const { return Holds(sharedMinutes_, FormatImportTime(t)); }
  // A moment alone.
  std::string Moment(ImportTime t) const {
    return NeedsSeconds(t) ? ToTheSecond(t) : NeedsTime(t) ? FormatImportTime(t) : Day(t);
  }

  std::string Of(const Period& p) const {
    switch (p.start) {
      case Period::Start::kFirst: return "before the history";
      case Period::Start::kReset: return "reset - " + Moment(p.to);
      case Period::Start::kNext: break;
    }
    if (!NeedsTime(p.from) && !NeedsTime(p.to)) return Day(p.from) + " - " + Day(p.to);
    if (Day(p.from) != Day(p.to)) {
      // Two days with their times: the year is left to the rows around.
      return FormatImportTime(p.from).substr(5) + " - " + FormatImportTime(p.to).substr(5);
    }
    if (NeedsSeconds(p.from) || NeedsSeconds(p.to))
      return ToTheSecond(p.from) + " - " + ToTheSecond(p.to).substr(6);
    return FormatImportTime(p.from) + " - " + Minute(p.to);
  }

 private:
  static bool Holds(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  std::vector<std::string> sharedDays_, sharedMinutes_;
};

class HistoryWindow {
 public:
  HistoryWindow(ui::Screen& screen, std::string_view key, const CareerFigures& career,
                const std::vector<Period>& periods)
      : screen_(screen), key_(key), career_(career), periods_(periods), names_(periods) {}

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
  const PeriodNames names_;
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
  Print(kCareerRow, 1, Line("Career", career_.rounds, career_.figures), kWindowAttr);
  Print(kFirstPeriodRow - 1, 1, std::string(kInnerWidth, kRule), kWindowAttr);
  Print(kChartTopRow - 1, 1, std::string(kInnerWidth, kRule), kWindowAttr);
}

void HistoryWindow::DrawPage() {
  for (int line = 0; line < kHistoryPageLines; ++line) {
    const int index = PeriodAt(line);
    std::string text;
    if (index >= 0) {
      const Period& p = periods_[static_cast<std::size_t>(index)];
      text = Line(names_.Of(p), p.played.roundsPlayed, p.figures);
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

// One mark per period at its scoring average, newest on the left as the
// table runs newest first, on a fixed scale of whole strokes with the
// best at the top: a mark's height is the score, whatever the spread. A
// larger mark is a period of three rounds or more, a shaded one the totals
// from before the history; a line stands where the game reset the totals.
// The newest periods when there are more than the chart is wide; those of
// the page shown are brighter, the best green, the worst red.
void HistoryWindow::DrawChart() {
  for (int row = kChartTopRow; row <= kLegendRow; ++row) {
    Print(row, 1, std::string(kInnerWidth, ' '), kWindowAttr);
  }
  const int count = static_cast<int>(periods_.size());
  const int markWidth = count <= kPlotWidth / 3 ? 2 : 1;
  const int step = markWidth == 2 ? 3 : 1;
  const int shown = std::min(count, kPlotWidth / step);
  const int oldestShown = count - shown;
  int best = -1, worst = -1;
  double low = 0, high = 0;
  for (int i = oldestShown; i < count; ++i) {
    const Period& p = periods_[static_cast<std::size_t>(i)];
    if (p.played.roundsPlayed <= 0) continue;
    const double value = p.figures.scoringAverage;
    if (best < 0 || value < periods_[static_cast<std::size_t>(best)].figures.scoringAverage) best = i;
    if (worst < 0 || value >= periods_[static_cast<std::size_t>(worst)].figures.scoringAverage) worst = i;
    low = best == i ? value : low;
    high = worst == i ? value : high;
  }
  if (best < 0) {
    Print(kLegendRow, 1, "Scoring average per period: no rounds recorded", kWindowAttr);
    return;
  }
  // Whole strokes per row, as few as hold every value.
  const int lowest = static_cast<int>(std::floor(low));
  const int strokesPerRow = std::max(
      1, static_cast<int>(std::ceil((std::ceil(high) - lowest) / static_cast<double>(kChartRows - 1))));
  for (int row = 0; row < kChartRows; ++row) {
    std::string label = std::to_string(lowest + row * strokesPerRow);
    label = RightAligned(label.substr(0, kAxisColumn - 1), kAxisColumn - 1) + kAxis;
    Print(kChartTopRow + row, 1, label, kWindowAttr);
  }
  const int pageNewest = PeriodAt(0);
  const int pageOldest = PeriodAt(kHistoryPageLines - 1);
  const auto columnOf = [&](int i) { return kPlotColumn + (count - 1 - i) * step; };
  for (int i = oldestShown; i < count; ++i) {
    const Period& p = periods_[static_cast<std::size_t>(i)];
    const int col = columnOf(i);
    const std::string mark(static_cast<std::size_t>(markWidth), ' ');
    if (p.start == Period::Start::kReset) {
      // Between the reset and the older period, or over the reset's own
      // column when the marks stand side by side.
      const int line = step > 1 ? col + markWidth : col;
      for (int row = 0; row < kChartRows; ++row)
        Print(kChartTopRow + row, line, std::string(1, kResetLine), kWorstAttr);
    }
    if (p.played.roundsPlayed <= 0) {
      Print(kChartTopRow + kChartRows - 1, col, std::string(mark.size(), kNoRoundsMark), kOtherBarAttr);
      continue;
    }
    const int row = std::clamp(static_cast<int>(RoundHalfEven(
                                   (static_cast<double>(p.figures.scoringAverage) - lowest) / strokesPerRow)),
                               0, kChartRows - 1);
    const char glyph = p.start == Period::Start::kFirst           ? kBeforeHistory
                       : p.played.roundsPlayed >= kManyRoundsFrom ? kManyRounds
                                                                  : kFewRounds;
    const std::uint8_t attr = i == best                              ? kBestAttr
                              : i == worst                           ? kWorstAttr
                              : (i <= pageNewest && i >= pageOldest) ? kPageBarAttr
                                                                     : kOtherBarAttr;
    Print(kChartTopRow + row, col, std::string(mark.size(), glyph), attr);
  }
  // The time axis: the newest day at the left, the oldest shown at the right.
  const ImportTime newest = periods_.back().to;
  const ImportTime oldest = periods_[static_cast<std::size_t>(oldestShown)].to;
  const std::string newestText = "\x11 " + names_.Moment(newest);
  Print(kDateRow, kPlotColumn, newestText, kWindowAttr);
  if (shown > 1) {
    const std::string oldestText = names_.Moment(oldest) + " \x10";
    const int end = columnOf(oldestShown) + markWidth - 1;
    const int start = std::max(kPlotColumn + static_cast<int>(newestText.size()) + 1,
                               end - static_cast<int>(oldestText.size()) + 1);
    Print(kDateRow, start,
          oldestText.substr(0, static_cast<std::size_t>(std::max(0, kInnerWidth + 1 - start))), kWindowAttr);
  }
  const std::string legend = std::string("Strokes, lower is better  ") + kManyRounds + " " +
                             std::to_string(kManyRoundsFrom) + "+ rounds  " + kFewRounds + " fewer  " +
                             kBeforeHistory + " before the history  " + kResetLine + " reset";
  Print(kLegendRow, 1, legend.substr(0, kInnerWidth), kWindowAttr);
}

}  // namespace

void ShowHistoryWindow(ui::Screen& screen, std::string_view key, const CareerFigures& career,
                       const std::vector<Period>& periods) {
  HistoryWindow(screen, key, career, periods).Run();
}

}  // namespace oak::stats
