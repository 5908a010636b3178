// The one writer of the program's messages on standard error: errors begin
// with the program's own name ("prog48: ", "prog48-sim: "), set once at the
// start; notes (summaries, listings) are written as they are. Steps that fail
// hand back a Failure (failure.h) without the name. Only the progress bar
// (cli/progress.h) draws on standard error besides.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace prog48::report {

// The name messages begin with; set first thing in the program.
void setProgram(std::string_view name);
const std::string& program();

// Writes each line of text (its last new line may be left out) as "program: line".
// An error is what makes the run's status.
void error(std::string_view text);
// Writes text as "program: warning: text": said on every run it concerns,
// under --quiet too, without making the status.
void warning(std::string_view text);

// Whether a note is left out under --quiet: a summary is, a listing that
// belongs to an error is not. Errors and warnings are never left out.
enum class Shown { UnlessQuiet, Always };
// --quiet: from now on only errors and the notes shown always are written.
void setQuiet(bool quiet);
// Writes each line of text (its last new line may be left out) without the name.
void note(std::string_view text, Shown shown = Shown::UnlessQuiet);
// Every line said from now on, error or warning (without the name) or note,
// under --quiet too, is handed to the listener as well (a report that gathers
// them); an empty one stops it.
enum class Said { Error, Warning, Note };
void listen(std::function<void(Said, std::string_view)> listener);
// Ends the line the screen was drawing on, so the next message starts at its left edge.
void endScreenLine();

}  // namespace prog48::report
