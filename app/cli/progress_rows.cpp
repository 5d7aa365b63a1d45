/*
 * Keeps one labelled progress row per run and draws the rows that are shown as a block at the
 * bottom of the terminal. Every change erases the whole block, moving up from its last line with
 * an ANSI cursor-up, and then draws it again from the rows' state. drawn records which rows are on
 * screen, so erase knows each line's width. leave prints a finished row as a permanent line above
 * the block, then draws the others again below it.
 */
#include "app/cli/progress_rows.h"

#include "worker/progress_scale.h"

namespace {

constexpr int CELLS = 40;
// The cursor goes up to the row above: several rows need a terminal that
// takes ANSI sequences (the Windows console is told to, see terminal.cpp).
const char CURSOR_UP[] = "\x1b[A";

void put(std::FILE *terminal, const QString &text)
{
    std::fputs(text.toUtf8().constData(), terminal);
}

} // namespace

ProgressRows::ProgressRows(std::FILE *terminal) : terminal(terminal)
{
}

int ProgressRows::add_row(const QString &label)
{
    // The index is the row's handle for set and leave; rows are never removed, so a handle stays
    // valid.
    rows.push_back({label, 0, false});
    return static_cast<int>(rows.size()) - 1;
}

void ProgressRows::set(int row, int value)
{
    Row &changed = rows[static_cast<size_t>(row)];
    // A value of 0 or less hides the row and sets it to 0 %.
    const int new_percent =
        value <= 0 ? 0 : static_cast<int>(static_cast<long long>(value) * 100 / PROGRESS_FULL_SCALE);
    const bool show = value > 0;
    // Each block would redraw it; only a visible change does.
    if (changed.shown == show && changed.percent == new_percent)
        return;
    // The block is erased before the row changes, because erase measures each drawn row by its
    // current text.
    erase();
    changed.percent = new_percent;
    changed.shown = show;
    draw();
}

void ProgressRows::leave(int row)
{
    Row &finished = rows[static_cast<size_t>(row)];
    if (!finished.shown)
        return;
    erase();
    put(terminal, text(finished) + QLatin1Char('\n'));
    finished.shown = false;
    draw();
}

void ProgressRows::erase()
{
    // Clears from the bottom line upward; the cursor ends on the first drawn line, where draw
    // starts again with "\r".
    for (size_t line = drawn.size(); line-- > 0;) {
        const int width = text(rows[static_cast<size_t>(drawn[line])]).size();
        std::fprintf(terminal, "\r%*s\r", width, "");
        if (line > 0)
            std::fputs(CURSOR_UP, terminal);
    }
    drawn.clear();
    std::fflush(terminal);
}

void ProgressRows::redraw()
{
    // Draws only when nothing is on screen, so redraw after erase never draws the block twice.
    if (drawn.empty())
        draw();
}

void ProgressRows::draw()
{
    QString block;
    for (size_t row = 0; row < rows.size(); ++row) {
        if (!rows[row].shown)
            continue;
        // The first row begins with a carriage return to overwrite the cursor's line, and each
        // later row begins on a new line.
        block += (drawn.empty() ? QStringLiteral("\r") : QStringLiteral("\n")) + text(rows[row]);
        drawn.push_back(static_cast<int>(row));
    }
    put(terminal, block);
    std::fflush(terminal);
}

QString ProgressRows::text(const Row &row)
{
    const int filled = row.percent * CELLS / 100;
    const QString bar = QStringLiteral("[%1%2] %3 %")
                            .arg(QString(filled, QLatin1Char('#')), QString(CELLS - filled, QLatin1Char('.')))
                            .arg(row.percent, 3);
    // An empty label, for a command's single unit, gives the bare bar.
    return row.label.isEmpty() ? bar : row.label + QLatin1Char(' ') + bar;
}
