/*
 * Draws one progress line on a terminal and rewrites it in place with carriage returns. set keeps
 * the shown percent, and erase and redraw let other output be printed in between without the bar
 * mixing into it.
 */
#include "app/cli/progress_bar.h"

#include "worker/progress_scale.h"

#include <string>

namespace {

constexpr int CELLS = 40;
// "[", the cells, "] ", "100 %"
constexpr int LINE_WIDTH = CELLS + 8;

} // namespace

ProgressBar::ProgressBar(std::FILE *terminal) : terminal(terminal)
{
}

void ProgressBar::set(int value)
{
    if (value <= 0) {
        erase();
        shown = false;
        return;
    }
    // Computed in 64 bits to avoid overflow: value 16384 of 32768 gives 50.
    const int new_percent = static_cast<int>(static_cast<long long>(value) * 100 / PROGRESS_FULL_SCALE);
    // Each block would redraw it; only a visible change does.
    if (shown && new_percent == percent)
        return;
    percent = new_percent;
    shown = true;
    draw();
}

void ProgressBar::leave()
{
    if (!shown)
        return;
    std::fputs("\n", terminal);
    std::fflush(terminal);
    shown = false;
}

void ProgressBar::erase()
{
    if (!shown)
        return;
    // Spaces over the full 48 columns, then back to the start, so the next text begins at column
    // 0.
    std::fprintf(terminal, "\r%*s\r", LINE_WIDTH, "");
    std::fflush(terminal);
}

void ProgressBar::redraw()
{
    if (shown)
        draw();
}

void ProgressBar::draw()
{
    // At 50 %, 20 of the 40 cells are filled.
    const int filled = percent * CELLS / 100;
    const std::string cells = std::string(filled, '#') + std::string(CELLS - filled, '.');
    std::fprintf(terminal, "\r[%s] %3d %%", cells.c_str(), percent);
    std::fflush(terminal);
}
