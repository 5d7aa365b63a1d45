#pragma once

#include <QString>

#include <cstdio>
#include <vector>

// The window's progress bar on a terminal, redrawn in place: one line, or,
// when several units are updated at once, one line per unit, labelled, at
// the bottom. Other output on the same terminal goes between erase() and
// redraw().
class ProgressRows
{
public:
    explicit ProgressRows(std::FILE *terminal);

    // A row for one run; an empty label for the one unit of a command.
    int add_row(const QString &label);
    // The worker's scale, 0 to 32 768; 0 (a failed run) takes the row away.
    void set(int row, int value);
    // A run that went through: the row stays above the others as a line of its own.
    void leave(int row);
    void erase();
    void redraw();

private:
    struct Row {
        QString label;
        int percent = 0;
        bool shown = false;
    };

    void draw();
    static QString text(const Row &row);

    std::FILE *terminal;
    std::vector<Row> rows;
    std::vector<int> drawn;   // the rows on the terminal now, top to bottom
};
