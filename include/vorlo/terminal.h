// The listener's terminal: keys read one at a time from standard input in raw mode, and a
// status line on standard error redrawn in place.
#pragma once

#include <cstddef>

// Keys beyond the characters: the arrows.
inline constexpr int TERM_KEY_LEFT = 0x101;
inline constexpr int TERM_KEY_RIGHT = 0x102;

// Raw mode on standard input when it is a terminal: true then. The previous mode comes back
// with term_keys_close, at exit, and on a fatal signal.
bool term_keys_open();
void term_keys_close();
// The next key pressed, or -1 when none waits (never blocks).
int term_key();
// True when standard error is a terminal that can take the status line.
bool term_status_on();
// Width of standard error's terminal in columns (80 when unknown).
int term_width();
// Redraws the status line with text (cut to the width).
void term_status(const char* text);
// Ends the status line so that the next output starts on a line of its own.
void term_status_end();
