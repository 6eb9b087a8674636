// The listener's terminal: keys read one at a time from standard input in raw mode, and a
// status line on standard error redrawn in place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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
// Columns of a UTF-8 text on the terminal: one per character.
size_t term_columns(const std::string& text);
// The longest start of text within cols columns; never ends inside a UTF-8 character.
std::string term_cut(const std::string& text, size_t cols);
// A status line of parts joined by " | " within width columns: the parts after the first
// come in order while they fit whole; parts 1..cuttable that do not are cut to what is
// left (at a character's start), and the parts after the first that does not fit are
// dropped. The first part is there always (cut only to the width).
std::string term_fit(const std::vector<std::string>& parts, size_t cuttable, int width);
// Redraws the status line with text (cut to the width).
void term_status(const char* text);
// Ends the status line so that the next output starts on a line of its own.
void term_status_end();
