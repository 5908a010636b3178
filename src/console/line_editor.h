// LineEditor: collects one line from the keyboard, key by key, with its own
// echo and the editing keys of the PC's console line entry.
#pragma once

#include <functional>

#include "console/input_line.h"
#include "console/key_reader.h"
#include "console/screen.h"

namespace prog48 {

class LineEditor {
 public:
  // actOnInterrupt runs right after every key is taken, before it is handled;
  // it ends the program when the interrupt flag is up.
  LineEditor(KeyReader& keys, Screen& screen, std::function<void()> actOnInterrupt)
      : keys_(keys), screen_(screen), actOnInterrupt_(std::move(actOnInterrupt)) {}

  // Replaces the line with the next one typed (ended by Enter) and puts the
  // read position on its first character.
  void collect(InputLine& line);

 private:
  void eraseLast(InputLine& line);

  KeyReader& keys_;
  Screen& screen_;
  std::function<void()> actOnInterrupt_;
};

}  // namespace prog48
