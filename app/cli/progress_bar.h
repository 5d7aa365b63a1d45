#pragma once

#include <cstdio>

// The window's progress bar as one line on a terminal, redrawn in place.
// Other output on the same terminal goes between erase() and redraw().
class ProgressBar
{
public:
    explicit ProgressBar(std::FILE *terminal);

    // The worker's scale, 0 to 32 768; 0 (a failed run) takes the bar away.
    void set(int value);
    // A run that went through: the bar stays as a line of its own.
    void leave();
    void erase();
    void redraw();

private:
    void draw();

    std::FILE *terminal;
    int percent = 0;
    bool shown = false;
};
