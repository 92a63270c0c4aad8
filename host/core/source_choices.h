// What the analyzer's line and microphone inputs record, as the user chose it: the list of
// a sound system's sources as --list-sources prints it, the step of Tab and Shift+Tab
// through them, and the choices made by key, kept for the next runs in a small text file of
// the user's configuration folder ($XDG_CONFIG_HOME/ostrevan/sources.conf, by default
// ~/.config/ostrevan/sources.conf) that a person can read and edit:
//
//     # ...comments...
//     [pulse]
//     line = alsa_output.pci-0000_00_1f.3.analog-stereo.monitor
//     microphone = alsa_input.usb-0d8c_USB_Audio-00.mono-fallback
//
// A section for each sound system (its driver's name: pulse, pipewire, jack, sdl), since a
// name means something to one system only; an input not named follows the system's
// default.  What is not understood is left out, said once; the file is written whole,
// through a new file renamed over it, so that it is never found half written.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/audio/source_driver.h"
#include "pc/sound_card.h"

// The choices by system and input.
struct RememberedSources {
    std::map<std::string, std::string> names;  // "system\ninput" to the source's name
};

// The name remembered for input (line or microphone) of system, empty when none.
std::string remembered_source(const RememberedSources& r, const std::string& system,
                              pc::CardInput input);
// Remembers name for input of system; an empty name forgets it (the input follows the
// default).
void remember_source(RememberedSources& r, const std::string& system, pc::CardInput input,
                     const std::string& name);

// Where the file is: under $XDG_CONFIG_HOME when it names an absolute folder, else under
// $HOME/.config; empty when neither is set.
std::string remembered_sources_path();
// The file's text and back.  What is not understood is left out and *complaint says what
// (empty when everything was understood).
RememberedSources parse_remembered_sources(const std::string& text, std::string* complaint);
std::string remembered_sources_text(const RememberedSources& r);
// Reads path (a missing file holds no choices); *complaint as for the text, or why the file
// could not be read.
RememberedSources load_remembered_sources(const std::string& path, std::string* complaint);
// Writes path whole (its folders made first; where it is a link, its target, and the link
// stays); false with *error, and nothing is left beside it.
bool save_remembered_sources(const std::string& path, const RememberedSources& r,
                             std::string* error);

// What --list-sources prints for the sources of system: a line that names the system,
// then one line for each source (its name, its description, the inputs that record it:
// "line (default)", "microphone (chosen)"), and for a chosen name that is not there a line
// that says so.  line_choice, mic_choice: the names chosen, empty for the defaults.
std::string source_list_text(const std::string& system, const std::vector<SourceInfo>& sources,
                             const std::string& line_choice, const std::string& mic_choice);

// Tab's step: the sources of an input go round as the default first, then the list in its
// order, less the one source the default records (so that every step records another).
// From current (a name; empty for the default; a name not in the list counts as the
// default) one step forward (direction 1) or back (-1): the index of the source in sources,
// or -1 for the default.
int step_source(const std::vector<SourceInfo>& sources, pc::CardInput input,
                const std::string& current, int direction);
