// What the screen toolkit uses of the machine: the display (its cell screen and whether it
// shows colours), the keyboard and the sound. Whoever builds screens (the main sequence from
// the session's platform, a test from its virtual console) makes one and gives it to the
// toolkit: every window, saved region and command reader holds a copy, and the free
// functions of the message line take it. It refers to the devices without owning them; they
// outlive every screen. Nothing in the toolkit reaches the machine any other way, so two
// contexts over two consoles draw and read each on its own.
#pragma once
#include "platform/cell_screen.h"
#include "platform/platform.h"

namespace tres::ui {

class Context {
 public:
  Context(platform::Display& display, platform::Keyboard& keyboard, platform::Sound& sound)
      : display_(&display), keyboard_(&keyboard), sound_(&sound) {}
  // The platform's display, keyboard and sound. A platform without one of them (a start with
  // no terminal) may make a context, but nothing drawn, read or sounded through it may then
  // need the missing part.
  explicit Context(const platform::Platform& machine)
      : display_(machine.display), keyboard_(machine.keyboard), sound_(machine.sound) {}

  platform::CellScreen& Screen() const { return display_->Screen(); }
  // The colour-display test: false on monochrome, where the colour sets' mono values apply.
  bool IsColour() const { return display_->IsColour(); }
  platform::Display& Display() const { return *display_; }
  platform::Keyboard& Keyboard() const { return *keyboard_; }
  platform::Sound& Sound() const { return *sound_; }

 private:
  platform::Display* display_;
  platform::Keyboard* keyboard_;
  platform::Sound* sound_;
};

}  // namespace tres::ui
